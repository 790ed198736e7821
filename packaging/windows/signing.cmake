# Code signing of the Windows files with Debian's osslsigncode, when the
# builder supplies a certificate; unsigned builds are the default.
#
# The key and certificate come from build settings, never from the tree
# (files inside the source tree are refused): a PKCS#12 file, or a PKCS#11
# token for keys that must stay in hardware. The password (or the token's
# PIN) is read at build time from the file MISTLANE_SIGN_PASSWORD_FILE or,
# without one, from the environment variable MISTLANE_SIGN_PASSWORD; it is
# handed to osslsigncode through a pipe, never on a command line, and is
# never written into the build tree.
#
# mistlane_sign_command(<out-var>) sets <out-var> to the command (a list) that
# signs the file given as its last argument (in place, or into --output=FILE
# once signed); empty when signing is off.
# The top of the source tree (this file's folder's grandparent), also when
# the packaging is built on its own around a built program.
get_filename_component(MISTLANE_TREE_TOP "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(MISTLANE_ICON_FILE "${MISTLANE_TREE_TOP}/icons/icon.ico")

set(MISTLANE_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file with the signing key and certificate (empty: unsigned)")
set(MISTLANE_SIGN_PKCS11_MODULE "" CACHE FILEPATH "PKCS#11 module of the token that holds the signing key")
set(MISTLANE_SIGN_PKCS11_KEY "" CACHE STRING "PKCS#11 URI of the signing key on the token")
set(MISTLANE_SIGN_CERTIFICATE "" CACHE STRING
    "Certificate chain of the token's key: a PEM/DER file, or a PKCS#11 URI of the certificate on the token")
set(MISTLANE_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File holding the PKCS#12 password or the token's PIN (else the environment variable MISTLANE_SIGN_PASSWORD)")
set(MISTLANE_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server for the signatures (empty: no timestamp)")
set(MISTLANE_SIGN_DESCRIPTION "Mistlane" CACHE STRING "Program name shown in the signature")

function(_mistlane_sign_check_outside name)
  set(_path "${${name}}")
  if(_path STREQUAL "" OR _path MATCHES "^pkcs11:")
    return()
  endif()
  get_filename_component(_abs "${_path}" REALPATH)
  get_filename_component(_top "${MISTLANE_TREE_TOP}" REALPATH)
  string(LENGTH "${_top}/" _n)
  string(SUBSTRING "${_abs}/" 0 ${_n} _head)
  if(_head STREQUAL "${_top}/")
    message(FATAL_ERROR "${name}: signing keys, certificates and passwords never come from the source tree (${_path})")
  endif()
  if(NOT EXISTS "${_abs}")
    message(FATAL_ERROR "${name}: ${_path} does not exist")
  endif()
endfunction()

set(MISTLANE_SIGN_TOOL "${CMAKE_CURRENT_LIST_DIR}/sign")
function(mistlane_sign_command out)
  if(MISTLANE_SIGN_PKCS12 STREQUAL "" AND MISTLANE_SIGN_PKCS11_MODULE STREQUAL "")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  if(NOT MISTLANE_SIGN_PKCS12 STREQUAL "" AND NOT MISTLANE_SIGN_PKCS11_MODULE STREQUAL "")
    message(FATAL_ERROR "MISTLANE_SIGN_PKCS12 and MISTLANE_SIGN_PKCS11_MODULE: give one of them")
  endif()
  if(NOT MISTLANE_SIGN_PKCS11_MODULE STREQUAL "" AND
     (MISTLANE_SIGN_PKCS11_KEY STREQUAL "" OR MISTLANE_SIGN_CERTIFICATE STREQUAL ""))
    message(FATAL_ERROR "a PKCS#11 token needs MISTLANE_SIGN_PKCS11_KEY and MISTLANE_SIGN_CERTIFICATE")
  endif()
  foreach(_v MISTLANE_SIGN_PKCS12 MISTLANE_SIGN_PKCS11_MODULE MISTLANE_SIGN_CERTIFICATE MISTLANE_SIGN_PASSWORD_FILE)
    _mistlane_sign_check_outside(${_v})
  endforeach()
  find_program(MISTLANE_OSSLSIGNCODE osslsigncode REQUIRED)
  set(_cmd "${MISTLANE_SIGN_TOOL}" "--osslsigncode=${MISTLANE_OSSLSIGNCODE}"
      "--description=${MISTLANE_SIGN_DESCRIPTION}" "--url=https://${MISTLANE_WEB_HOST}/")
  if(NOT MISTLANE_SIGN_PKCS12 STREQUAL "")
    list(APPEND _cmd "--pkcs12=${MISTLANE_SIGN_PKCS12}")
  else()
    # PKCS#11 URIs separate their attributes with ';', CMake's list
    # separator: it reaches the command as $<SEMICOLON>.
    string(REPLACE ";" "$<SEMICOLON>" _key "${MISTLANE_SIGN_PKCS11_KEY}")
    string(REPLACE ";" "$<SEMICOLON>" _certificate "${MISTLANE_SIGN_CERTIFICATE}")
    list(APPEND _cmd "--pkcs11-module=${MISTLANE_SIGN_PKCS11_MODULE}" "--pkcs11-key=${_key}"
         "--certificate=${_certificate}")
  endif()
  if(NOT MISTLANE_SIGN_PASSWORD_FILE STREQUAL "")
    list(APPEND _cmd "--password-file=${MISTLANE_SIGN_PASSWORD_FILE}")
  endif()
  if(NOT MISTLANE_SIGN_TIMESTAMP_URL STREQUAL "")
    list(APPEND _cmd "--timestamp=${MISTLANE_SIGN_TIMESTAMP_URL}")
  endif()
  set(${out} "${_cmd}" PARENT_SCOPE)
endfunction()

# The program as the installers pack it: the build's own file, or, when
# signing is set up, a signed copy of it
# (packaging/windows/signed/mistlane-desktop.exe, made by
# packaging/windows/CMakeLists.txt).
function(mistlane_packed_program out)
  mistlane_sign_command(_sign)
  if(_sign)
    set(${out} "${CMAKE_BINARY_DIR}/packaging/windows/signed/mistlane-desktop.exe" PARENT_SCOPE)
  else()
    set(${out} "$<TARGET_FILE:mistlane-desktop>" PARENT_SCOPE)
  endif()
endfunction()
