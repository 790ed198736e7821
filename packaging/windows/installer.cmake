# mistlane_add_installer(TARGET <name> OUTPUT <setup.exe> VERSION <x.y.z>
#                        PROGRAM <exe> [DEPENDS <targets or files>...])
# Builds a Windows installer from installer.nsi with Debian's makensis; the
# target is part of the default build. The tests use it too, for an older
# version to upgrade from.
find_program(MISTLANE_MAKENSIS makensis REQUIRED)
set(MISTLANE_INSTALLER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/installer.nsi")
# Where the missing-runtime dialog sends users too.
set(MISTLANE_WEBVIEW2_PAGE "https://developer.microsoft.com/en-us/microsoft-edge/webview2/")

function(mistlane_add_installer)
  cmake_parse_arguments(ARG "" "TARGET;OUTPUT;VERSION;PROGRAM" "DEPENDS" ${ARGN})
  get_filename_component(_dir "${ARG_OUTPUT}" DIRECTORY)
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_dir}"
    COMMAND "${MISTLANE_MAKENSIS}" -V2 -INPUTCHARSET UTF8
            "-DVERSION=${ARG_VERSION}" "-DEXE=${ARG_PROGRAM}" "-DICON=${PROJECT_SOURCE_DIR}/icons/icon.ico"
            "-DOUTFILE=${ARG_OUTPUT}" "-DIDENTIFIER=${MISTLANE_IDENTIFIER}" "-DPRODUCT=${MISTLANE_PRODUCT_NAME}"
            "-DPUBLISHER=${MISTLANE_COPYRIGHT_OWNER}"
            "-DCOPYRIGHT=Copyright ${MISTLANE_COPYRIGHT_YEAR} ${MISTLANE_COPYRIGHT_OWNER}"
            "-DWEBVIEW2_PAGE=${MISTLANE_WEBVIEW2_PAGE}" "${MISTLANE_INSTALLER_SCRIPT}"
    DEPENDS "${MISTLANE_INSTALLER_SCRIPT}" "${PROJECT_SOURCE_DIR}/icons/icon.ico" ${ARG_DEPENDS}
    COMMENT "Building ${ARG_OUTPUT} with makensis"
    VERBATIM)
  add_custom_target(${ARG_TARGET} ALL DEPENDS "${ARG_OUTPUT}")
endfunction()
