# Helpers shared by every module.

set(SONABRIX_FUZZ_SECONDS 60 CACHE STRING "How long each fuzz test runs in the fuzz preset")
set(SONABRIX_WARNINGS -Wall -Wextra -Wshadow -Wno-unused-parameter)

# Fails the configure when `dir` holds C or C++ sources (at any depth) but no CMakeLists.txt:
# a module without one would otherwise vanish from the build without a word.
# With SHALLOW only the sources directly in `dir` count (a folder of module folders).
function(sonabrix_require_module_file dir)
    cmake_parse_arguments(R "SHALLOW" "" "" ${ARGN})
    if(EXISTS ${dir}/CMakeLists.txt)
        return()
    endif()
    set(mode GLOB_RECURSE)
    if(R_SHALLOW)
        set(mode GLOB)
    endif()
    file(${mode} sources ${dir}/*.cpp ${dir}/*.cc ${dir}/*.c ${dir}/*.h)
    if(sources)
        list(GET sources 0 first)
        message(FATAL_ERROR "${dir} holds sources (${first}) but no CMakeLists.txt")
    endif()
endfunction()

# Adds every immediate subfolder of the given folders that holds a CMakeLists.txt, then the
# same one level deeper (app/ui/qt, install/probe). A folder with sources and no CMakeLists.txt
# fails the configure.
function(sonabrix_add_module_dirs)
    foreach(top IN LISTS ARGN)
        file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/${top}/*)
        list(SORT children)
        foreach(child IN LISTS children)
            if(EXISTS ${child}/CMakeLists.txt)
                add_subdirectory(${child})
            elseif(IS_DIRECTORY ${child})
                file(GLOB grandchildren LIST_DIRECTORIES true CONFIGURE_DEPENDS ${child}/*)
                list(SORT grandchildren)
                foreach(gc IN LISTS grandchildren)
                    if(EXISTS ${gc}/CMakeLists.txt)
                        add_subdirectory(${gc})
                    elseif(IS_DIRECTORY ${gc})
                        sonabrix_require_module_file(${gc})
                    endif()
                endforeach()
                sonabrix_require_module_file(${child} SHALLOW)
            endif()
        endforeach()
    endforeach()
endfunction()

# sonabrix_warnings(target): the project's warning set.
function(sonabrix_warnings target)
    target_compile_options(${target} PRIVATE ${SONABRIX_WARNINGS})
endfunction()

# sonabrix_test(NAME name SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...] [REAL_WAITS])
# One GoogleTest program, one ctest entry. The shared test main gives every test program a
# fresh platform root, XDG folders and TMPDIR, so no test touches the real home.
# The ripping library's settling waits (seconds per start) are dropped for the programs built
# on it, unless REAL_WAITS is given; a test entry that wants them unsets the variable.
function(sonabrix_test)
    cmake_parse_arguments(T "REAL_WAITS" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} sonabrix_testmain GTest::gmock
                                            Threads::Threads)
    sonabrix_warnings(${T_NAME})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(NOT T_REAL_WAITS)
        set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT SONABRIX_TAVIK_QUICK=1)
    endif()
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# sonabrix_fuzz(NAME name SOURCES ... [LIBS ...] SEEDS dir)
# A libFuzzer target. Without SONABRIX_FUZZ it builds with a small driver that feeds every
# seed file once, and runs as an ordinary test; with it (clang, preset "fuzz") it is a real
# fuzzer that the preset's test runs for a while from the same seeds.
function(sonabrix_fuzz)
    cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS" ${ARGN})
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} sonabrix_fuzzsupport)
    sonabrix_warnings(${F_NAME})
    if(SONABRIX_FUZZ)
        target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
        # New inputs go to a corpus in the build folder; the seeds in the repository are
        # only read.
        set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
        file(MAKE_DIRECTORY ${corpus})
        add_test(NAME ${F_NAME}
                 COMMAND ${F_NAME} -max_total_time=${SONABRIX_FUZZ_SECONDS} ${corpus} ${F_SEEDS})
    else()
        target_link_libraries(${F_NAME} PRIVATE sonabrix_fuzzdriver)
        add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${F_SEEDS})
    endif()
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# Fails the configure when a C++ source file of the repository belongs to no target. The
# modules list their sources by name, so a file added on one branch and a list edited on
# another can merge into a build that silently leaves the file out. A module folder that builds
# nothing at all (a module that found no Qt, say) is left out of the check.
function(sonabrix_check_every_source_is_built)
    set(built "")
    set(skipped "")
    set(dirs ${PROJECT_SOURCE_DIR})
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        if(NOT targets AND NOT subdirs)
            list(APPEND skipped ${dir}/)
        endif()
        foreach(target IN LISTS targets)
            get_target_property(sources ${target} SOURCES)
            get_target_property(source_dir ${target} SOURCE_DIR)
            foreach(source IN LISTS sources)
                if(source MATCHES "^\\$<")
                    continue()
                endif()
                cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE
                           OUTPUT_VARIABLE path)
                list(APPEND built ${path})
            endforeach()
        endforeach()
    endwhile()
    set(missing "")
    foreach(top IN ITEMS libs app tools install tests bench fuzz)
        file(GLOB_RECURSE files ${PROJECT_SOURCE_DIR}/${top}/*.cpp ${PROJECT_SOURCE_DIR}/${top}/*.c)
        foreach(file IN LISTS files)
            set(in_skipped FALSE)
            foreach(dir IN LISTS skipped)
                string(FIND "${file}" "${dir}" at)
                if(at EQUAL 0)
                    set(in_skipped TRUE)
                endif()
            endforeach()
            if(NOT in_skipped AND NOT file IN_LIST built)
                list(APPEND missing ${file})
            endif()
        endforeach()
    endforeach()
    if(missing)
        list(JOIN missing "\n  " text)
        message(FATAL_ERROR "Sources that no target builds (add them to their module's list):\n  ${text}")
    endif()
endfunction()
