# Linux desktop integration and the Debian package: install rules for the
# program, its desktop entry, hicolor icons and AppStream metainfo, and CPack's
# DEB generator. Windows builds get their installer from packaging/windows.
if(WIN32)
  add_subdirectory(${CMAKE_SOURCE_DIR}/packaging/windows ${CMAKE_BINARY_DIR}/packaging/windows)
  return()
endif()

include(GNUInstallDirs)

set(MISTLANE_PRODUCT_NAME "Mistlane")
set(MISTLANE_SUMMARY "Mistlane as a desktop program")
# The windows' WM_CLASS class; the GTK back end sets the same program class.
set(MISTLANE_WM_CLASS "Mistlane")

set(_pkg_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/mistlane-desktop.desktop.in
               ${_pkg_dir}/${MISTLANE_IDENTIFIER}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/metainfo.xml.in
               ${_pkg_dir}/${MISTLANE_IDENTIFIER}.metainfo.xml @ONLY)

install(TARGETS mistlane-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_pkg_dir}/${MISTLANE_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg_dir}/${MISTLANE_IDENTIFIER}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# hicolor icons from the committed icon set. 128 has its own file; the others
# are the program icon's images.
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${MISTLANE_IDENTIFIER}.png)
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "mistlane-desktop")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Mistlane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mistlane desktop shell")
set(CPACK_PACKAGE_CONTACT "Mistlane <desktop@mistlane.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Mistlane <desktop@mistlane.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The extended description only: CPack writes the summary as the first line
# and indents each line of this by one space itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Opens the Mistlane web application in a window of its own, with a\npersistent sign-in, light and dark appearance, and links handed to the\nsystem's browser, mail program or phone application.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${MISTLANE_WEB_HOST}/")
set(CPACK_STRIP_FILES ON)
include(CPack)
