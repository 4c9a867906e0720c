# Where an installed Tavrolin puts its files, and the two Debian packages
# (tavrolin: the command line; tavrolin-gui: the Qt program) that `make deb`
# builds from the same rules.
include(GNUInstallDirs)
# Folders as Debian's tools expect them, whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(TAVROLIN_LICENSE "MIT")
set(_tavrolin_share ${CMAKE_INSTALL_DATADIR}/tavrolin)
set(_tavrolin_doc ${CMAKE_INSTALL_DATADIR}/doc/tavrolin)
set(_tavrolin_gui_doc ${CMAKE_INSTALL_DATADIR}/doc/tavrolin-gui)

# Man pages: written in scdoc, turned into roff and compressed as Debian wants.
find_program(TAVROLIN_SCDOC scdoc REQUIRED)
find_program(TAVROLIN_GZIP gzip REQUIRED)
set(_man_pages tavrolin tavrolin-gui)
set(_man_outputs)
foreach(_page ${_man_pages})
  set(_source ${CMAKE_SOURCE_DIR}/resources/man/${_page}.1.scd)
  set(_roff ${CMAKE_BINARY_DIR}/man/${_page}.1)
  add_custom_command(
    OUTPUT ${_roff} ${_roff}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "\"$0\" <\"$1\" >\"$2\" && \"$3\" -9nc \"$2\" >\"$2.gz\""
            ${TAVROLIN_SCDOC} ${_source} ${_roff} ${TAVROLIN_GZIP}
    DEPENDS ${_source}
    COMMENT "Man page ${_page}(1)"
    VERBATIM)
  list(APPEND _man_outputs ${_roff} ${_roff}.gz)
endforeach()
add_custom_target(tavrolin_man_pages ALL DEPENDS ${_man_outputs})

# The metainfo and the changelog carry the version from project().
set(TAVROLIN_RELEASE_DATE "2026-12-20")
set(TAVROLIN_RELEASE_DATE_RFC2822 "Sun, 20 Dec 2026 00:00:00 +0000")
configure_file(${CMAKE_SOURCE_DIR}/resources/tavrolin.metainfo.xml
               ${CMAKE_BINARY_DIR}/example.tavrolin.Tavrolin.metainfo.xml @ONLY)

# The copyright file, one for each package's documentation folder.
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/copyright COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
set(_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${_changelog}
  COMMAND sh -c "\"$0\" -9nc \"$1\" >\"$2\"" ${TAVROLIN_GZIP}
          ${CMAKE_BINARY_DIR}/changelog ${_changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/changelog
  COMMENT "Compressed changelog"
  VERBATIM)
add_custom_target(tavrolin_changelog ALL DEPENDS ${_changelog})

# The command line and what serves it.
install(TARGETS tavrolin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(FILES ${CMAKE_BINARY_DIR}/man/tavrolin.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
# The help pages are the desktop program's: they go with it.
install(FILES ${CMAKE_BINARY_DIR}/copyright ${_changelog}
        DESTINATION ${_tavrolin_doc} COMPONENT cli)
# The JSON Schema of list --json and of the JSON Lines report, for other tools.
install(FILES ${CMAKE_SOURCE_DIR}/resources/schema/tavrolin.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrolin COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/resources/completions/tavrolin.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tavrolin
        COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/resources/completions/_tavrolin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/resources/completions/tavrolin.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT cli)

# The desktop program.
set(TAVROLIN_ICON_SIZES 16 32 48 64 128 256)
if(TAVROLIN_QT)
  install(TARGETS tavrolin-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)
  install(FILES ${CMAKE_BINARY_DIR}/man/tavrolin-gui.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT gui)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/tavrolin.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
  install(FILES ${CMAKE_BINARY_DIR}/example.tavrolin.Tavrolin.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT gui)
  foreach(_size ${TAVROLIN_ICON_SIZES})
    install(FILES ${CMAKE_BINARY_DIR}/resources/generated/icons/${_size}/tavrolin.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
            COMPONENT gui)
  endforeach()
  # What the program loads from its own folder when it is not beside the program.
  install(FILES ${CMAKE_SOURCE_DIR}/resources/tavrolin.png ${CMAKE_SOURCE_DIR}/resources/hand.png
                ${CMAKE_SOURCE_DIR}/resources/hand.cur ${TAVROLIN_HELP_PAGES}
          DESTINATION ${_tavrolin_share} COMPONENT gui)
  install(FILES ${CMAKE_BINARY_DIR}/copyright ${_changelog}
          DESTINATION ${_tavrolin_gui_doc} COMPONENT gui)
endif()

# Debian packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrolin developers")
set(CPACK_PACKAGE_CONTACT "Tavrolin developers <support@tavrolin.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tavrolin.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/build/deb)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TAVROLIN_QT)
  list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME tavrolin)
set(CPACK_DEBIAN_GUI_PACKAGE_NAME tavrolin-gui)
# libcrypto is loaded only when a digest is asked for, so the shared
# library scan cannot see it.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libssl3")
# xdg-utils: the help, home page and mail links go through xdg-open.
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "tavrolin (= ${PROJECT_VERSION}), xdg-utils")
# Japanese windows need a Japanese face, or their texts show as boxes.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-ipafont-gothic")
string(CONCAT CPACK_COMPONENT_CLI_DESCRIPTION
    "pull the RIFF/WAVE files embedded in data files back out\n"
    "Games and other programs often keep their sounds as whole RIFF/WAVE files\n"
    "packed inside larger data files. tavrolin reads such a data file from start\n"
    "to end and copies each embedded wave, byte for byte, into a numbered WAV\n"
    "file of its own; the data files are only ever read. A settings file can list\n"
    "the data files of a disc to extract in one run.\n"
    "\n"
    "This package holds the command line, its man page, shell completions and\n"
    "the help pages (Japanese and English).")
string(CONCAT CPACK_COMPONENT_GUI_DESCRIPTION
    "pull embedded RIFF/WAVE files back out (desktop program)\n"
    "Games and other programs often keep their sounds as whole RIFF/WAVE files\n"
    "packed inside larger data files. tavrolin-gui shows Tavrolin's windows, in\n"
    "Japanese or English as the user's language asks, on the desktop: one data\n"
    "file searched by hand, or the data files a settings file lists extracted in\n"
    "one run, with a progress window and a stop button.")
include(CPack)
