# Linux desktop integration and the Debian package: install rules for the
# program, its desktop entry, hicolor icons and AppStream metainfo, and CPack's
# DEB generator. Windows builds get their installer from packaging/windows.
if(WIN32)
  add_subdirectory(${CMAKE_SOURCE_DIR}/packaging/windows ${CMAKE_BINARY_DIR}/packaging/windows)
  return()
endif()

include(GNUInstallDirs)

set(MISTLANE_SUMMARY "Mistlane as a desktop program")
# The windows' WM_CLASS class: the GTK back end sets the product name as the
# program class.
set(MISTLANE_WM_CLASS "${MISTLANE_PRODUCT_NAME}")

set(_pkg_dir ${CMAKE_BINARY_DIR}/packaging)
# The date of this version's release (the metainfo's release, the manual page).
set(MISTLANE_RELEASE_DATE "2026-12-18")
set(CPACK_PACKAGE_NAME "mistlane-desktop")
set(CPACK_PACKAGE_CONTACT "Mistlane <desktop@mistlane.app>")
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/mistlane-desktop.desktop.in
               ${_pkg_dir}/${MISTLANE_IDENTIFIER}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/metainfo.xml.in
               ${_pkg_dir}/${MISTLANE_IDENTIFIER}.metainfo.xml @ONLY)

install(TARGETS mistlane-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_pkg_dir}/${MISTLANE_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg_dir}/${MISTLANE_IDENTIFIER}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The package's documentation folder, as Debian policy asks of every
# package: the machine-readable copyright file (the tree's license and the
# licenses of the data compiled in or kept in the tree, their texts taken from
# the license files beside that data) and the changelog, compressed with
# gzip -9n (no name or time in the header, so the file is reproducible).
set(_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
function(_mistlane_license_paragraph file out)
  # DEP-5 license text: every line indented by one space, empty lines as " .".
  file(STRINGS ${file} _lines ENCODING UTF-8)
  list(TRANSFORM _lines STRIP OUTPUT_VARIABLE _stripped)
  set(_text "")
  foreach(line stripped IN ZIP_LISTS _lines _stripped)
    if(NOT _text STREQUAL "")
      string(APPEND _text "\n")
    endif()
    if(stripped STREQUAL "")
      string(APPEND _text " .")
    else()
      string(APPEND _text " ${line}")
    endif()
  endforeach()
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()
_mistlane_license_paragraph(${CMAKE_SOURCE_DIR}/tools/idna-tables/LICENSE-Unicode.txt MISTLANE_UNICODE_LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/tests/fixtures/url/LICENSE.md _bsd)
# The Markdown file's heading is not part of the license text.
string(REGEX REPLACE "^# [^\n]*\n+" "" _bsd "${_bsd}")
file(WRITE ${_pkg_dir}/bsd-3-clause.txt "${_bsd}")
_mistlane_license_paragraph(${_pkg_dir}/bsd-3-clause.txt MISTLANE_BSD_LICENSE)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/copyright.in ${_pkg_dir}/copyright @ONLY)
install(FILES ${_pkg_dir}/copyright DESTINATION ${_doc_dir})

add_custom_command(OUTPUT ${_pkg_dir}/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/linux/changelog ${_pkg_dir}/changelog
                   COMMAND gzip -9nf ${_pkg_dir}/changelog
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/linux/changelog
                   COMMENT "Compressing the Debian changelog" VERBATIM)
add_custom_target(mistlane_changelog ALL DEPENDS ${_pkg_dir}/changelog.gz)
install(FILES ${_pkg_dir}/changelog.gz DESTINATION ${_doc_dir})

# The manual page, compressed the same way, in section 1.
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/mistlane-desktop.1.in ${_pkg_dir}/man/mistlane-desktop.1 @ONLY)
add_custom_command(OUTPUT ${_pkg_dir}/man/mistlane-desktop.1.gz
                   COMMAND gzip -9nkf ${_pkg_dir}/man/mistlane-desktop.1
                   DEPENDS ${_pkg_dir}/man/mistlane-desktop.1
                   COMMENT "Compressing the manual page" VERBATIM)
add_custom_target(mistlane_manual ALL DEPENDS ${_pkg_dir}/man/mistlane-desktop.1.gz)
install(FILES ${_pkg_dir}/man/mistlane-desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# AppStream screenshots of the program's windows. tools/appstream-screenshots
# takes them under Xvfb (the packaging test runs it before it builds the
# package) into this folder; a build that never took them installs none. The
# metainfo names them by the address they are published at on the web host,
# as AppStream wants an http(s) address for each image.
install(DIRECTORY ${_pkg_dir}/screenshots/ DESTINATION ${CMAKE_INSTALL_DATADIR}/mistlane-desktop/screenshots
        OPTIONAL FILES_MATCHING PATTERN "*.png")

# hicolor icons from the committed icon set. 128 has its own file; the others
# are the program icon's images.
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${MISTLANE_IDENTIFIER}.png)
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Mistlane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mistlane desktop shell")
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
