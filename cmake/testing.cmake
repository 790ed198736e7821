# GoogleTest for both targets: Debian's packaged libraries natively, and
# Debian's googletest sources (/usr/src/googletest) compiled for mingw-w64.
if(NOT MISTLANE_BUILD_TESTS)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# The unit tests under wine share one prefix. A fresh prefix is made by the
# first wine process that starts in it; several starting at once while it is
# made can fail before the program has run, without a word. One test makes the
# prefix first and the others wait for it.
function(mistlane_wine_prefix_fixture)
  get_property(_made GLOBAL PROPERTY MISTLANE_WINE_PREFIX_FIXTURE)
  if(_made)
    return()
  endif()
  set_property(GLOBAL PROPERTY MISTLANE_WINE_PREFIX_FIXTURE TRUE)
  add_test(NAME wine_prefix_ready COMMAND "${PROJECT_SOURCE_DIR}/tools/wine-run" --prepare)
  set_tests_properties(wine_prefix_ready PROPERTIES LABELS "wine" FIXTURES_SETUP wine_prefix TIMEOUT 300)
endfunction()

# mistlane_add_unit_test(name SOURCES ... LIBS ...): one executable per area.
# Natively its cases are discovered; under wine the executable runs as one
# test (discovery would start wine once per case).
function(mistlane_add_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  if(CMAKE_CROSSCOMPILING)
    mistlane_wine_prefix_fixture()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "unit;wine" FIXTURES_REQUIRED wine_prefix)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
  endif()
endfunction()
