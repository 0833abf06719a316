# SPDX-License-Identifier: GPL-3.0-or-later
# Installation as a desktop application: the program and the author's tool, the demo data, a
# menu entry, icons, an AppStream description and the copyright file; CPack makes a .deb of the
# same. The program reads dat/ below its working directory, so the menu entry starts it through a
# launcher that picks the reader's own dictionary when there is one, else the data's parent.
include(GNUInstallDirs)

set(TALIVER_APP_ID "example.taliver.taliver")
set(TALIVER_DATA_PARENT ${CMAKE_INSTALL_DATADIR}/taliver) # holds dat/
set(TALIVER_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TALIVER_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

# Each program with its manual page in English and in Russian (`man -L ru`), compressed as
# Debian installs pages (gzip -n: no name or time inside, so that the build is reproducible);
# the catalogues of the tools' texts are installed from po/.
set(TALIVER_PROGRAMS taliver-dat)
if(TARGET taliver)
  list(APPEND TALIVER_PROGRAMS taliver)
endif()
if(TARGET taliver-lookup)
  list(APPEND TALIVER_PROGRAMS taliver-lookup)
endif()
find_program(TALIVER_GZIP gzip REQUIRED)
set(manual_pages)
foreach(program IN LISTS TALIVER_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(language en ru)
    set(source ${TALIVER_PACKAGING_DIR}/${program}.1)
    set(dir man1)
    if(language STREQUAL "ru")
      set(source ${TALIVER_PACKAGING_DIR}/${program}.ru.1)
      set(dir ru/man1)
    endif()
    set(page ${TALIVER_PACKAGING_OUT}/man/${dir}/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TALIVER_PACKAGING_OUT}/man/${dir}
      COMMAND ${TALIVER_GZIP} -9n -c ${source} > ${page}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND manual_pages ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/${dir})
  endforeach()
endforeach()
add_custom_target(manual-pages ALL DEPENDS ${manual_pages})
# The terminal program's plugins in the library directory it looks in, and its bash completion.
if(TARGET taliver-lookup)
  install(TARGETS taliver-lookup-order taliver-lookup-forms
          LIBRARY DESTINATION ${TALIVER_LOOKUP_PLUGIN_DIR})
  install(FILES ${TALIVER_PACKAGING_DIR}/taliver-lookup.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME taliver-lookup)
endif()
install(DIRECTORY ${TALIVER_DATA_DIR}/ DESTINATION ${TALIVER_DATA_PARENT}/dat)

foreach(size 48 64 128 256)
  install(FILES ${TALIVER_PACKAGING_DIR}/icons/hicolor/${size}x${size}/apps/taliver.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(${TALIVER_PACKAGING_DIR}/taliver.metainfo.xml.in
               ${TALIVER_PACKAGING_OUT}/${TALIVER_APP_ID}.metainfo.xml @ONLY)
install(FILES ${TALIVER_PACKAGING_OUT}/${TALIVER_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The menu entry names absolute paths under the prefix, which `cmake --install --prefix` can
# change, so it is written at install time. A package is staged through DESTDIR, which the
# entry never names.
set(TALIVER_DESKTOP_IN ${TALIVER_PACKAGING_DIR}/taliver.desktop.in)
set(TALIVER_DESKTOP_OUT ${TALIVER_PACKAGING_OUT}/installed/taliver.desktop)
set(TALIVER_LAUNCHER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/taliver)
install(CODE "
  set(TALIVER_DESKTOP_IN \"${TALIVER_DESKTOP_IN}\")
  set(TALIVER_DESKTOP_OUT \"${TALIVER_DESKTOP_OUT}\")
  set(TALIVER_LAUNCHER_IN \"${TALIVER_PACKAGING_DIR}/taliver-start.in\")
  set(TALIVER_LAUNCHER_OUT \"${TALIVER_PACKAGING_OUT}/installed/taliver-start\")
  set(TALIVER_LAUNCHER_DIR \"${TALIVER_LAUNCHER_DIR}\")
  set(TALIVER_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TALIVER_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(TALIVER_DATA_PARENT \"${TALIVER_DATA_PARENT}\")
")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)

# The same entry for the configured prefix, for the validation test.
set(TALIVER_INSTALLED_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/taliver)
set(TALIVER_INSTALLED_DATA_PARENT ${CMAKE_INSTALL_PREFIX}/${TALIVER_DATA_PARENT})
set(TALIVER_INSTALLED_LAUNCHER ${CMAKE_INSTALL_PREFIX}/${TALIVER_LAUNCHER_DIR}/taliver-start)
configure_file(${TALIVER_DESKTOP_IN} ${TALIVER_PACKAGING_OUT}/taliver.desktop @ONLY)

if(TALIVER_BUILD_TESTS)
  add_test(NAME desktop_file_valid
           COMMAND desktop-file-validate ${TALIVER_PACKAGING_OUT}/taliver.desktop)
  add_test(NAME metainfo_valid
           COMMAND appstreamcli validate --no-net
                   ${TALIVER_PACKAGING_OUT}/${TALIVER_APP_ID}.metainfo.xml)
  if(TARGET taliver)
    set(driver "")
    if(TARGET taliver-script)
      set(driver $<TARGET_FILE:taliver-script>)
    endif()
    add_test(NAME install_finds_data
             COMMAND bash ${TALIVER_PACKAGING_DIR}/check-install.sh ${PROJECT_BINARY_DIR}
                     ${PROJECT_BINARY_DIR}/install-test ${TALIVER_DATA_DIR} ${driver})
    set_tests_properties(install_finds_data PROPERTIES RUN_SERIAL ON)
  endif()
  if(TARGET taliver-lookup)
    # Installed, then moved elsewhere: the terminal program still finds its dictionary and
    # plugins; its manual page reads without a warning and its completion offers headwords.
    add_test(NAME lookup_install
             COMMAND bash ${TALIVER_PACKAGING_DIR}/check-lookup-install.sh ${PROJECT_BINARY_DIR}
                     ${PROJECT_BINARY_DIR}/lookup-install-test)
    set_tests_properties(lookup_install PROPERTIES RUN_SERIAL ON)
  endif()
  # Each program's manual pages read without a warning and name in SEE ALSO only pages that
  # exist; installed, every program has its page in both languages, where man finds it.
  foreach(program IN LISTS TALIVER_PROGRAMS)
    foreach(page ${program}.1 ${program}.ru.1)
      add_test(NAME manual_page_${page}
               COMMAND bash ${TALIVER_PACKAGING_DIR}/check-manual-page.sh
                       ${TALIVER_PACKAGING_DIR}/${page})
    endforeach()
  endforeach()
  add_test(NAME manual_pages_install
           COMMAND bash ${TALIVER_PACKAGING_DIR}/check-manual-pages-install.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_BINARY_DIR}/manual-pages-install-test)
  set_tests_properties(manual_pages_install PROPERTIES RUN_SERIAL ON)
endif()

# A Debian package: cpack -G DEB in a Release build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME taliver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Taliver")
set(CPACK_PACKAGE_CONTACT "Taliver <taliver@taliver.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "explanatory dictionary of the Russian language")
set(CPACK_PACKAGE_DESCRIPTION "Type a Russian word or phrase and read its entry: numbered
senses under a grammatical label. A small demo dictionary is included, and
taliver-lookup answers in the terminal, with word forms, ё, near misses and
full-text search.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Staged through DESTDIR, so that the menu entry names /usr and not the staging directory.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# taliver-lookup finds word forms with Hunspell's Russian dictionary, and skips them without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-ru")
# Qt's own texts (menus, box buttons) in Russian; the libraries are added to it as computed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TALIVER_SITE_BASE_URL})
set(CPACK_STRIP_FILES ON)

# The copyright file, in Debian's machine-readable format, for the package and for any other
# installation: the template without its comment lines, with the build's values.
file(READ ${TALIVER_PACKAGING_DIR}/copyright.in copyright)
string(REGEX REPLACE "(^|\n)#[^\n]*" "" copyright "${copyright}")
string(STRIP "${copyright}" copyright)
file(CONFIGURE OUTPUT ${TALIVER_PACKAGING_OUT}/copyright CONTENT "${copyright}\n" @ONLY)
install(FILES ${TALIVER_PACKAGING_OUT}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
include(CPack)
