# SPDX-License-Identifier: GPL-3.0-or-later
# The gettext catalogues of the tools' own texts (po/). taliver_add_catalogues(<target>) compiles
# them into a "locale" directory beside the target, where the tool finds them in the build tree,
# so that its tests run in the reader's language without an installation.
find_program(TALIVER_MSGFMT msgfmt REQUIRED)
set(TALIVER_TEXT_DOMAIN taliver)
set(TALIVER_PO_DIR ${PROJECT_SOURCE_DIR}/po)
file(STRINGS ${TALIVER_PO_DIR}/LINGUAS TALIVER_LANGUAGES REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALIVER_PO_DIR}/LINGUAS)

function(taliver_add_catalogues target)
  set(outputs)
  foreach(language IN LISTS TALIVER_LANGUAGES)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/locale/${language}/LC_MESSAGES)
    add_custom_command(OUTPUT ${dir}/${TALIVER_TEXT_DOMAIN}.mo
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${TALIVER_MSGFMT} --check -o ${dir}/${TALIVER_TEXT_DOMAIN}.mo
              ${TALIVER_PO_DIR}/${language}.po
      DEPENDS ${TALIVER_PO_DIR}/${language}.po
      COMMENT "Compiling the ${language} catalogue for ${target}"
      VERBATIM)
    list(APPEND outputs ${dir}/${TALIVER_TEXT_DOMAIN}.mo)
  endforeach()
  add_custom_target(${target}-catalogues DEPENDS ${outputs})
  add_dependencies(${target} ${target}-catalogues)
endfunction()
