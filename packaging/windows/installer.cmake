# mistlane_add_installer(TARGET <name> OUTPUT <setup.exe> VERSION <x.y.z>
#                        PROGRAM <exe> [DEPENDS <targets or files>...])
# Builds a Windows installer from installer.nsi with Debian's makensis; the
# target is part of the default build. The tests use it too, for an older
# version to upgrade from.
find_program(MISTLANE_MAKENSIS makensis REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/signing.cmake)
set(MISTLANE_INSTALLER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/installer.nsi")
# Where the missing-runtime dialog sends users too.
set(MISTLANE_WEBVIEW2_PAGE "https://developer.microsoft.com/en-us/microsoft-edge/webview2/")

# The shortcut's AppUserModelID as the link file stores it: a property store
# data block (MS-SHLLINK 2.5.7, signature 0xA0000009) holding one serialized
# property storage (MS-PROPSTORE) of the format {9F4C2855-9F79-4B39-A8D0-
# E1D42DE1D5F3}, property 5 (System.AppUserModel.ID), a VT_LPWSTR string;
# as hex digits for installer.nsi.
function(_mistlane_le32 value out)
  set(_hex "")
  foreach(_shift 0 8 16 24)
    math(EXPR _byte "((${value} >> ${_shift}) & 0xFF) + 256" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${_byte}" 3 2 _byte)
    string(APPEND _hex "${_byte}")
  endforeach()
  set(${out} "${_hex}" PARENT_SCOPE)
endfunction()
function(mistlane_aumid_block id out)
  if(NOT id MATCHES "^[A-Za-z0-9._-]+$")
    message(FATAL_ERROR "the AppUserModelID must be ASCII letters, digits, '.', '_' or '-': ${id}")
  endif()
  string(LENGTH "${id}" _n)
  math(EXPR _chars "${_n} + 1")              # with the terminating null
  math(EXPR _bytes "2 * ${_chars}")
  math(EXPR _pad "(4 - ${_bytes} % 4) % 4")  # the characters fill whole 4-byte units
  string(HEX "${id}" _text)
  string(REGEX REPLACE "(..)" "\\100" _text "${_text}")
  string(APPEND _text "0000")
  string(REPEAT "00" ${_pad} _padding)
  string(APPEND _text "${_padding}")
  math(EXPR _value_size "4 + 4 + 1 + 2 + 2 + 4 + ${_bytes} + ${_pad}")
  math(EXPR _storage_size "4 + 4 + 16 + ${_value_size} + 4")
  math(EXPR _block_size "4 + 4 + ${_storage_size} + 4")
  _mistlane_le32(${_block_size} _b)
  _mistlane_le32(${_storage_size} _s)
  _mistlane_le32(${_value_size} _v)
  _mistlane_le32(${_chars} _c)
  # block size, signature, storage size, "1SPS", format id, value size,
  # property id 5, reserved byte, VT_LPWSTR and padding, length, characters,
  # the end of the values, the end of the storages.
  set(${out} "${_b}090000a0${_s}31535053${MISTLANE_AUMID_FORMAT}${_v}05000000001f000000${_c}${_text}0000000000000000" PARENT_SCOPE)
endfunction()
set(MISTLANE_AUMID_FORMAT "55284c9f799f394ba8d0e1d42de1d5f3")

function(mistlane_add_installer)
  cmake_parse_arguments(ARG "" "TARGET;OUTPUT;VERSION;PROGRAM" "DEPENDS" ${ARGN})
  get_filename_component(_dir "${ARG_OUTPUT}" DIRECTORY)
  mistlane_aumid_block("${MISTLANE_IDENTIFIER}" _aumid)
  # Signing: makensis signs the uninstaller before packing it and the
  # installer once written, with the same command (a shell command line).
  mistlane_sign_command(_sign)
  set(_sign_define "")
  if(_sign)
    set(_line "")
    foreach(_word IN LISTS _sign)
      string(REPLACE "$<SEMICOLON>" "" _plain "${_word}")
      if(_plain MATCHES "['\"$`\\]")
        message(FATAL_ERROR "signing settings with quotes, '$', '`' or '\\' cannot be passed to makensis: ${_word}")
      endif()
      string(APPEND _line "\"${_word}\" ")
    endforeach()
    string(STRIP "${_line}" _line)
    set(_sign_define "-DSIGN=${_line}")
  endif()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_dir}"
    COMMAND "${MISTLANE_MAKENSIS}" -V2 -INPUTCHARSET UTF8
            "-DVERSION=${ARG_VERSION}" "-DEXE=${ARG_PROGRAM}" "-DICON=${MISTLANE_ICON_FILE}"
            "-DOUTFILE=${ARG_OUTPUT}" "-DIDENTIFIER=${MISTLANE_IDENTIFIER}" "-DPRODUCT=${MISTLANE_PRODUCT_NAME}"
            "-DPUBLISHER=${MISTLANE_COPYRIGHT_OWNER}"
            "-DCOPYRIGHT=Copyright ${MISTLANE_COPYRIGHT_YEAR} ${MISTLANE_COPYRIGHT_OWNER}"
            "-DWEBVIEW2_PAGE=${MISTLANE_WEBVIEW2_PAGE}" "-DHOMEPAGE=https://${MISTLANE_WEB_HOST}/"
            "-DAUMID_BLOCK=${_aumid}" ${_sign_define} "${MISTLANE_INSTALLER_SCRIPT}"
    DEPENDS "${MISTLANE_INSTALLER_SCRIPT}" "${MISTLANE_ICON_FILE}" "${MISTLANE_SIGN_TOOL}" ${ARG_DEPENDS}
    COMMENT "Building ${ARG_OUTPUT} with makensis"
    VERBATIM)
  add_custom_target(${ARG_TARGET} ALL DEPENDS "${ARG_OUTPUT}")
endfunction()
