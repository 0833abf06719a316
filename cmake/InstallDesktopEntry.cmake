# SPDX-License-Identifier: GPL-3.0-or-later
# Run at install time: writes the menu entry and its launcher with the absolute paths of this
# installation and installs them. Expects TALIVER_DESKTOP_IN, TALIVER_DESKTOP_OUT,
# TALIVER_LAUNCHER_IN, TALIVER_LAUNCHER_OUT, TALIVER_BINDIR, TALIVER_DATADIR, TALIVER_LAUNCHER_DIR
# and TALIVER_DATA_PARENT (the last four relative to the prefix).
get_filename_component(taliver_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
# The entry quotes the program; these characters would need escapes that the field and the
# command line read differently.
if(taliver_prefix MATCHES "[\"`$\\%\n]")
  message(FATAL_ERROR "The menu entry cannot name the prefix ${taliver_prefix}")
endif()
set(TALIVER_INSTALLED_PROGRAM "${taliver_prefix}/${TALIVER_BINDIR}/taliver")
set(TALIVER_INSTALLED_DATA_PARENT "${taliver_prefix}/${TALIVER_DATA_PARENT}")
set(TALIVER_INSTALLED_LAUNCHER "${taliver_prefix}/${TALIVER_LAUNCHER_DIR}/taliver-start")
configure_file("${TALIVER_DESKTOP_IN}" "${TALIVER_DESKTOP_OUT}" @ONLY)
configure_file("${TALIVER_LAUNCHER_IN}" "${TALIVER_LAUNCHER_OUT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TALIVER_LAUNCHER_DIR}" TYPE PROGRAM
     FILES "${TALIVER_LAUNCHER_OUT}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TALIVER_DATADIR}/applications" TYPE FILE
     FILES "${TALIVER_DESKTOP_OUT}")
