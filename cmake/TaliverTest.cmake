# SPDX-License-Identifier: GPL-3.0-or-later
# taliver_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [GUI])
# Declares one test executable and registers it with ctest. GUI tests run on Qt's offscreen
# platform; their mains set it as well, so that they also run without a display when started
# by hand. Every test keeps the indexes of data files in a cache folder of the build's own, never
# in the user's, and is ended when it runs past the timeout (a read that waits for ever fails).
set(TALIVER_TEST_CACHE "${CMAKE_BINARY_DIR}/test-cache")
set(TALIVER_TEST_TIMEOUT 600)
function(taliver_add_test)
  cmake_parse_arguments(T "GUI;GTEST" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  if(T_GTEST)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main)
    include(GoogleTest)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT
                           "QT_QPA_PLATFORM=offscreen;XDG_CACHE_HOME=${TALIVER_TEST_CACHE}"
                         TIMEOUT ${TALIVER_TEST_TIMEOUT})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CACHE_HOME=${TALIVER_TEST_CACHE}"
      TIMEOUT ${TALIVER_TEST_TIMEOUT})
  endif()
endfunction()
