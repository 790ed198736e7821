# Build-time settings: the one place for the web application's hosts and the
# manifest identifier. They feed the generated header mistlane/build_settings.hpp.
set(MISTLANE_WEB_HOST "app.mistlane.app" CACHE STRING "Host of the web application (first allowed host)")
set(MISTLANE_SIBLING_HOSTS "www.mistlane.app;auth.mistlane.app;api.mistlane.app;cdn.mistlane.app;status.mistlane.app"
    CACHE STRING "The five sibling hosts of the allowed host list")
set(MISTLANE_IDENTIFIER "app.mistlane.desktop" CACHE STRING "Manifest identifier (names the browser data folder)")
set(MISTLANE_PRODUCT_NAME "Mistlane" CACHE STRING
    "Product name: window titles, the desktop entry, the accessibility tree, WM_CLASS, the Windows resources and installer")
set(MISTLANE_COPYRIGHT_YEAR "2026" CACHE STRING "Year in the splash page's copyright line")
set(MISTLANE_COPYRIGHT_OWNER "Mistlane" CACHE STRING "Owner in the splash page's copyright line")

list(LENGTH MISTLANE_SIBLING_HOSTS _mistlane_sibling_count)
if(NOT _mistlane_sibling_count EQUAL 5)
  message(FATAL_ERROR "MISTLANE_SIBLING_HOSTS must list exactly five hosts")
endif()

set(MISTLANE_VERSION "${PROJECT_VERSION}")
if(WIN32)
  set(MISTLANE_PLATFORM "windows")
else()
  set(MISTLANE_PLATFORM "linux")
endif()
set(MISTLANE_DEFAULT_START_URL "https://${MISTLANE_WEB_HOST}/?app=desktop")
set(_hosts "\"${MISTLANE_WEB_HOST}\"")
foreach(h IN LISTS MISTLANE_SIBLING_HOSTS)
  string(APPEND _hosts ", \"${h}\"")
endforeach()
set(MISTLANE_ALLOWED_HOSTS_INIT "${_hosts}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/mistlane/build_settings.hpp @ONLY)
add_library(mistlane_settings INTERFACE)
target_include_directories(mistlane_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
