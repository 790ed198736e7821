# mistlane_add_msi(TARGET <name> OUTPUT <file.msi> VERSION <x.y.z>
#                  PROGRAM <exe> [DEPENDS <targets or files>...])
# Builds the per-machine Windows Installer package from mistlane.wxs with
# Debian's wixl, adds the shortcut's AppUserModelID (the MsiShortcutProperty
# table, which wixl does not write) with msibuild, and signs it when signing
# is set up (signing.cmake). The target is part of the default build.
find_program(MISTLANE_WIXL wixl REQUIRED)
find_program(MISTLANE_MSIBUILD msibuild REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/signing.cmake)
set(MISTLANE_MSI_SOURCE "${CMAKE_CURRENT_LIST_DIR}/mistlane.wxs")
# The same for every version, so that each one replaces the ones before it.
set(MISTLANE_MSI_UPGRADE_CODE "CD452B95-B5AF-412E-AD33-B66F1DBB863D")

function(mistlane_add_msi)
  cmake_parse_arguments(ARG "" "TARGET;OUTPUT;VERSION;PROGRAM" "DEPENDS" ${ARGN})
  get_filename_component(_dir "${ARG_OUTPUT}" DIRECTORY)
  # wixl takes its sources by names relative to its working folder.
  set(_stage "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}-stage")
  # System.AppUserModel.ID ({9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5) on the
  # Start-menu shortcut; applied by Windows Installer 5 and later.
  set(_idt "${_stage}/MsiShortcutProperty.idt")
  file(WRITE "${_idt}"
       "MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue\n"
       "s72\ts72\ts0\ts0\n"
       "MsiShortcutProperty\tMsiShortcutProperty\n"
       "AppUserModelID\tStartMenuShortcut\t{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5\t${MISTLANE_IDENTIFIER}\n")
  mistlane_sign_command(_sign)
  # Built under a working name; it becomes the output once it is signed (or
  # at once, when signing is off), so a failed signing leaves no unsigned
  # package where the signed one belongs.
  set(_built "${_stage}/package.msi")
  if(_sign)
    set(_finish COMMAND ${_sign} "--output=${ARG_OUTPUT}" "${_built}")
  else()
    set(_finish COMMAND ${CMAKE_COMMAND} -E copy "${_built}" "${ARG_OUTPUT}")
  endif()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_dir}" "${_stage}"
    COMMAND ${CMAKE_COMMAND} -E copy "${ARG_PROGRAM}" "${_stage}/mistlane-desktop.exe"
    COMMAND ${CMAKE_COMMAND} -E copy "${MISTLANE_ICON_FILE}" "${_stage}/icon.ico"
    COMMAND "${MISTLANE_WIXL}" -a x64 -D "Version=${ARG_VERSION}" -D Exe=mistlane-desktop.exe -D Icon=icon.ico
            -D "Product=${MISTLANE_PRODUCT_NAME}" -D "Publisher=${MISTLANE_COPYRIGHT_OWNER}" -D "Homepage=https://${MISTLANE_WEB_HOST}/"
            -D "UpgradeCode=${MISTLANE_MSI_UPGRADE_CODE}" -o "${_built}" "${MISTLANE_MSI_SOURCE}"
    COMMAND "${MISTLANE_MSIBUILD}" "${_built}" -i "${_idt}"
    ${_finish}
    WORKING_DIRECTORY "${_stage}"
    DEPENDS "${MISTLANE_MSI_SOURCE}" "${MISTLANE_ICON_FILE}" "${MISTLANE_SIGN_TOOL}" ${ARG_DEPENDS}
    COMMENT "Building ${ARG_OUTPUT} with wixl"
    VERBATIM)
  add_custom_target(${ARG_TARGET} ALL DEPENDS "${ARG_OUTPUT}")
endfunction()
