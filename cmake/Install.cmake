# `cmake --install` and the Debian package.
#
# Layout under the prefix:
#   lib/sonabrix/            the program folder: every program, the project's shared libraries,
#                            the libraries loaded by name (mlswitch_cn, setupaid), Setup.exe and
#                            the desktop program's help page. Run path "$ORIGIN" throughout, so
#                            the folder works wherever it is put.
#   bin/                     the programs a user starts: sonabrix, Sonabrix_Cn, sonabrix-headless
#                            and sonabrix-users through a launcher that sets Sonabrix up for
#                            the user on first use (Setup.exe --if-needed); the others, and
#                            sonabrix-setup (Setup.exe), as links
#   share/applications/      sonabrix.desktop
#   share/icons/hicolor/     scalable/apps/sonabrix.svg
#   share/man/man1/          the programs' manual pages
#   share/bash-completion/completions/sonabrix
# The programs find their folder through /proc/self/exe, which names the file behind the link,
# so the operation log, the help page and the libraries loaded by path are looked up in
# lib/sonabrix as on the install medium's "files" folder.

include(GNUInstallDirs)

set(SONABRIX_PROGRAM_DIR "lib/sonabrix" CACHE STRING
    "Where the programs and their libraries go, relative to the install prefix")

# The programs that need an installation for the user (settings file, users).
set(SONABRIX_LAUNCHED Sonabrix_Cn sonabrix sonabrix-headless sonabrix-users)

# Every shared library target below `dir` that is not only for tests.
function(sonabrix_collect_libraries dir out)
    set(found)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if((type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
           AND NOT t MATCHES "test")
            list(APPEND found ${t})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        sonabrix_collect_libraries(${sub} sub_found)
        list(APPEND found ${sub_found})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(sonabrix_define_install_rules)
    set(dest ${SONABRIX_PROGRAM_DIR})
    # Programs a user starts, each also linked from bin/.
    set(linked)
    foreach(t IN ITEMS Sonabrix_Cn sonabrix sonabrix-headless sonabrix-users sonabrix-devsim
                       sonabrix-mkdisc sonabrix-cd mv2enc mv2dec)
        if(TARGET ${t})
            list(APPEND linked ${t})
        endif()
    endforeach()
    sonabrix_collect_libraries(${PROJECT_SOURCE_DIR} libraries)
    set(all ${linked} ${libraries})
    if(TARGET sonabrix_setup)
        list(APPEND all sonabrix_setup)
    endif()
    foreach(t IN LISTS all)
        set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endforeach()
    install(TARGETS ${all}
            RUNTIME DESTINATION ${dest} COMPONENT programs
            LIBRARY DESTINATION ${dest} COMPONENT programs
            NAMELINK_SKIP)

    # bin/: relative links and launchers, so that the tree can move as a whole (DESTDIR, the
    # package). The programs that need an installation for the user start through the launcher.
    file(RELATIVE_PATH up /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${dest})
    set(SONABRIX_BIN_TO_PROGRAMS ${up})
    set(launcher ${PROJECT_BINARY_DIR}/install-launcher/launcher.sh)
    configure_file(${PROJECT_SOURCE_DIR}/install/launcher/launcher.sh.in ${launcher} @ONLY)
    set(links)
    foreach(t IN LISTS linked)
        get_target_property(name ${t} OUTPUT_NAME)
        if(NOT name)
            set(name ${t})
        endif()
        if(t IN_LIST SONABRIX_LAUNCHED AND TARGET sonabrix_setup)
            install(PROGRAMS ${launcher} DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${name}
                    COMPONENT programs)
        else()
            list(APPEND links "${name}=${name}")
        endif()
    endforeach()
    if(TARGET sonabrix_setup)
        list(APPEND links "sonabrix-setup=Setup.exe")
    endif()
    install(CODE "
        foreach(link IN ITEMS ${links})
            string(REPLACE \"=\" \";\" pair \"\${link}\")
            list(GET pair 0 name)
            list(GET pair 1 target)
            set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
            file(MAKE_DIRECTORY \"\${bin}\")
            file(REMOVE \"\${bin}/\${name}\")
            message(STATUS \"Installing: \${bin}/\${name} -> ${up}/\${target}\")
            file(CREATE_LINK \"${up}/\${target}\" \"\${bin}/\${name}\" SYMBOLIC)
        endforeach()"
        COMPONENT programs)

    if(TARGET Sonabrix_Cn)
        set(art ${PROJECT_SOURCE_DIR}/app/ui/qt/art)
        install(FILES ${art}/sonabrix.desktop
                DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT programs)
        install(FILES ${art}/sonabrix.svg
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
                COMPONENT programs)
        # F1 opens the page named after the program, beside it.
        install(FILES ${PROJECT_SOURCE_DIR}/docs/help/Sonabrix_Cn.html
                DESTINATION ${dest} COMPONENT programs)
    endif()
    # Manual pages are installed compressed, as Debian's policy wants them.
    file(GLOB pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
    set(packed)
    foreach(page IN LISTS pages)
        get_filename_component(name ${page} NAME)
        set(out ${PROJECT_BINARY_DIR}/man/${name}.gz)
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
            COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${page} ${out}
            DEPENDS ${page} VERBATIM)
        list(APPEND packed ${out})
    endforeach()
    add_custom_target(sonabrix_man_pages ALL DEPENDS ${packed})
    install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
    install(FILES ${PROJECT_SOURCE_DIR}/scripts/completion/sonabrix.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME sonabrix COMPONENT programs)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sonabrix COMPONENT programs)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL sonabrix_define_install_rules)

# The Debian package: `cpack -G DEB` in the build folder (or `cmake --build --target package`).
set(CPACK_PACKAGE_NAME sonabrix)
set(CPACK_PACKAGE_VENDOR "Norva")
set(CPACK_PACKAGE_CONTACT "Sonabrix developers <sonabrix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "audio CDs onto a handheld electronic dictionary")
set(CPACK_PACKAGE_DESCRIPTION
    "Sonabrix rips the tracks of an audio CD (a real drive or a disc image), converts them
into the dictionary's .mv2 audio format and sends them over the dictionary's OBEX link
into its memory or card. It lists, deletes and formats what the dictionary holds. It
comes as a desktop program (Sonabrix_Cn), a command line (sonabrix), a dictionary
emulator (sonabrix-devsim), a disc image maker (sonabrix-mkdisc) and the codec tools
mv2enc and mv2dec.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY sonabrix)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private libraries in lib/sonabrix resolve through the programs' run path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/lib")
# Not linked but started: xdg-open opens the help page; the desktop program needs the Qt
# platform plugin for X11 or Wayland, which qt6-qpa-plugins carries.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-qpa-plugins, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "")
set(CPACK_GENERATOR DEB)
include(CPack)
