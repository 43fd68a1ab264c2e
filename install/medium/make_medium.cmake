# Lays out the install medium (cmake -P). Variables:
#   MEDIUM     the folder to fill (emptied first)
#   BOOTSTRAP  the install program (built as sonabrix-bootstrap) -> MEDIUM/install
#   SETUP      the setup program            -> MEDIUM/Sonabrix/Setup.exe
#   RUNTIME    the prerequisites script     -> MEDIUM/Runtime/vcredist_x86_2005_sp1mfc.exe
#   PROGRAMS   programs to install, separated by "|"   -> MEDIUM/Sonabrix/files/
#   LIBRARIES  libraries loaded by name, separated by "|" -> MEDIUM/Sonabrix/files/
#   DESKTOP    the desktop entry and icon, separated by "|" -> MEDIUM/Sonabrix/desktop/
#   LIBDIR     the build's library folder; the libraries found there that the programs need
#              go to MEDIUM/Sonabrix/files/ as well
# Every program and library gets a run path relative to its own place, so the medium and an
# installation work wherever they are.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")
string(REPLACE "|" ";" DESKTOP "${DESKTOP}")
set(files "${MEDIUM}/Sonabrix/files")
file(REMOVE_RECURSE "${MEDIUM}")
file(MAKE_DIRECTORY "${files}" "${MEDIUM}/Runtime")

file(GET_RUNTIME_DEPENDENCIES
     RESOLVED_DEPENDENCIES_VAR deps
     UNRESOLVED_DEPENDENCIES_VAR unresolved
     EXECUTABLES ${BOOTSTRAP} ${SETUP} ${PROGRAMS}
     LIBRARIES ${LIBRARIES}
     DIRECTORIES "${LIBDIR}"
     POST_INCLUDE_REGEXES "^${LIBDIR}/"
     POST_EXCLUDE_REGEXES ".*")
if(unresolved)
    message(FATAL_ERROR "install medium: unresolved libraries: ${unresolved}")
endif()

function(place source folder rpath)
    get_filename_component(name "${source}" NAME)
    file(COPY "${source}" DESTINATION "${folder}" FOLLOW_SYMLINK_CHAIN)
    file(RPATH_SET FILE "${folder}/${name}" NEW_RPATH "${rpath}")
endfunction()

# The bootstrap is built under another name (see install/bootstrap) and is "install" here.
place("${BOOTSTRAP}" "${MEDIUM}" "$ORIGIN/Sonabrix/files")
get_filename_component(bootstrap_name "${BOOTSTRAP}" NAME)
file(RENAME "${MEDIUM}/${bootstrap_name}" "${MEDIUM}/install")
place("${SETUP}" "${MEDIUM}/Sonabrix" "$ORIGIN/files")
foreach(f IN LISTS PROGRAMS LIBRARIES deps)
    place("${f}" "${files}" "$ORIGIN")
endforeach()
if(DESKTOP)
    file(COPY ${DESKTOP} DESTINATION "${MEDIUM}/Sonabrix/desktop")
endif()
file(COPY "${RUNTIME}" DESTINATION "${MEDIUM}/Runtime"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
