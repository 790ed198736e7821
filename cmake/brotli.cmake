# The Brotli decoder (RFC 7932) as the target mistlane_brotlidec.
#
# Linux: Debian's libbrotlidec through pkg-config.
# Windows cross build: Debian's source package of brotli, fetched at configure
# time with `apt-get source` into the build tree and compiled (c/common and
# c/dec only) with the cross compiler as a static library. Nothing of it is
# committed. apt uses a private state folder in the build tree with deb-src
# twins of the system's deb822 entries, so the system's apt configuration is
# left as it is and no root rights are needed. apt checks what it fetches:
# the suite's InRelease signature against the entry's Signed-By keyring, the
# Sources index against the hashes in InRelease, and the .dsc, .orig.tar and
# .debian.tar files against the SHA-256 sums of the Sources index, before
# dpkg-source unpacks them.
#
# MISTLANE_BROTLI_SOURCE_DIR may name an unpacked brotli source tree instead
# (for builds without network).
if(TARGET mistlane_brotlidec)
  return()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MISTLANE_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  add_library(mistlane_brotlidec INTERFACE)
  target_link_libraries(mistlane_brotlidec INTERFACE PkgConfig::MISTLANE_BROTLIDEC)
  return()
endif()

set(MISTLANE_BROTLI_SOURCE_DIR "" CACHE PATH "Unpacked brotli source tree (default: fetched with apt-get source)")

function(_mistlane_fetch_brotli_source out_dir)
  set(base ${CMAKE_BINARY_DIR}/_deps/brotli)
  file(GLOB found LIST_DIRECTORIES true ${base}/src/brotli-*/c/dec/decode.c)
  if(found)
    list(GET found 0 decode_c)
    get_filename_component(dir ${decode_c} DIRECTORY)
    get_filename_component(dir ${dir}/../.. ABSOLUTE)
    set(${out_dir} ${dir} PARENT_SCOPE)
    return()
  endif()

  # A source twin of the machine's own package sources: the deb822 form
  # (debian.sources, as in Debian's container images) or the one-line form
  # (sources.list, as the installer writes it).
  file(MAKE_DIRECTORY ${base}/apt/sources.list.d ${base}/apt/lists/partial
       ${base}/apt/cache/archives/partial ${base}/src)
  # MISTLANE_APT_ETC: another folder in place of /etc/apt (to try the forms).
  set(apt_etc "${MISTLANE_APT_ETC}")
  if(apt_etc STREQUAL "")
    set(apt_etc /etc/apt)
  endif()
  set(entries ${apt_etc}/sources.list.d/debian.sources)
  if(EXISTS ${entries})
    file(READ ${entries} text)
    string(REGEX REPLACE "(^|\n)Types:[^\n]*" "\\1Types: deb-src" text "${text}")
    file(WRITE ${base}/apt/sources.list.d/debian-src.sources "${text}")
  else()
    file(GLOB lists ${apt_etc}/sources.list ${apt_etc}/sources.list.d/*.list)
    set(text "")
    foreach(list IN LISTS lists)
      file(STRINGS ${list} lines REGEX "^[ \t]*deb[ \t]")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*deb[ \t]" "deb-src " line "${line}")
        string(APPEND text "${line}\n")
      endforeach()
    endforeach()
    if(text STREQUAL "")
      message(FATAL_ERROR "brotli: no Debian package source found in /etc/apt; set MISTLANE_BROTLI_SOURCE_DIR to an unpacked brotli source tree")
    endif()
    file(WRITE ${base}/apt/sources.list.d/debian-src.list "${text}")
  endif()
  set(apt_options
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts=${base}/apt/sources.list.d
    -o Dir::State::Lists=${base}/apt/lists
    -o Dir::Cache=${base}/apt/cache
    -o Debug::NoLocking=1)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    # apt would hand the download to its unprivileged user, who cannot write
    # into the build tree.
    list(APPEND apt_options -o APT::Sandbox::User=root)
  endif()
  message(STATUS "brotli: fetching Debian's source package with apt-get source")
  execute_process(COMMAND apt-get ${apt_options} -qq update
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli: apt-get update of the deb-src entries failed (${rc})")
  endif()
  # The newest version first; the security archive's source pool is not on
  # every mirror, so the stable suite's own version is the fallback.
  foreach(request brotli brotli/bookworm)
    execute_process(COMMAND apt-get ${apt_options} -qq source ${request}
                    WORKING_DIRECTORY ${base}/src RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    file(GLOB found LIST_DIRECTORIES true ${base}/src/brotli-*/c/dec/decode.c)
    if(rc EQUAL 0 AND found)
      file(GLOB dsc ${base}/src/*.dsc)
      message(STATUS "brotli: unpacked ${dsc}")
      break()
    endif()
    message(STATUS "brotli: apt-get source ${request} failed: ${err}")
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "brotli: could not fetch Debian's brotli source package")
  endif()
  list(GET found 0 decode_c)
  get_filename_component(dir ${decode_c} DIRECTORY)
  get_filename_component(dir ${dir}/../.. ABSOLUTE)
  set(${out_dir} ${dir} PARENT_SCOPE)
endfunction()

if(MISTLANE_BROTLI_SOURCE_DIR)
  set(_brotli_dir ${MISTLANE_BROTLI_SOURCE_DIR})
else()
  _mistlane_fetch_brotli_source(_brotli_dir)
endif()
if(NOT EXISTS ${_brotli_dir}/c/dec/decode.c)
  message(FATAL_ERROR "brotli: ${_brotli_dir} is not a brotli source tree")
endif()

file(GLOB _brotli_sources ${_brotli_dir}/c/common/*.c ${_brotli_dir}/c/dec/*.c)
add_library(mistlane_brotlidec STATIC ${_brotli_sources})
target_include_directories(mistlane_brotlidec SYSTEM PUBLIC ${_brotli_dir}/c/include)
# Third-party C code: not held to our warning set.
target_compile_options(mistlane_brotlidec PRIVATE -w)
set_target_properties(mistlane_brotlidec PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
