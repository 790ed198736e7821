# Where the host generator pack-content is (include this file): sets
#   MISTLANE_PACK_CONTENT      the command to run
#   MISTLANE_PACK_CONTENT_DEPS what a custom command that runs it depends on
# In the cross build the tool is the host project that tools/pack-content adds
# with ExternalProject; natively it is the executable target pack-content.
# (Both targets are created later, in tools/; target names resolve at
# generation time.)
if(CMAKE_CROSSCOMPILING)
  set(MISTLANE_PACK_CONTENT ${CMAKE_BINARY_DIR}/tools/pack-content/host/pack-content)
  set(MISTLANE_PACK_CONTENT_DEPS mistlane_pack_content_host ${MISTLANE_PACK_CONTENT})
else()
  set(MISTLANE_PACK_CONTENT $<TARGET_FILE:pack-content>)
  set(MISTLANE_PACK_CONTENT_DEPS pack-content)
endif()

# The window icon at every size desktops ask for (taskbars, HiDPI window
# switchers): the committed hicolor images, 16 to 256.
# The Windows program takes its windows' icons from its icon resource, so it
# carries only the 32 x 32 image.
set(MISTLANE_WINDOW_ICON_SET "")
if(WIN32)
  set(_sizes 32)
else()
  set(_sizes 16 24 32 48 64 128 256)
endif()
foreach(size IN LISTS _sizes)
  list(APPEND MISTLANE_WINDOW_ICON_SET ${PROJECT_SOURCE_DIR}/icons/${size}x${size}.png)
endforeach()

# mistlane_add_probe_program(NAME PAGE): a test build of the program whose
# content table holds PAGE instead of the splash page; everything else is the
# real program (its main.cpp, logic, window shell and back end). It is written
# next to mistlane-desktop, where the end-to-end tests look for it.
function(mistlane_add_probe_program name page)
  set(_table ${CMAKE_CURRENT_BINARY_DIR}/${name}/embedded_table.cpp)
  set(_icon ${PROJECT_SOURCE_DIR}/icons/32x32.png)
  set(_icon_set ${MISTLANE_WINDOW_ICON_SET})
  string(REPLACE ";" "," _icon_set_arg "${_icon_set}")
  # Ninja makes the folders of a command's outputs, Make does not.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(
    OUTPUT ${_table}
    COMMAND ${MISTLANE_PACK_CONTENT} table --page ${page} --icon ${_icon} --icon-set ${_icon_set_arg} --output ${_table}
    DEPENDS ${page} ${_icon} ${_icon_set} ${MISTLANE_PACK_CONTENT_DEPS}
    COMMENT "Packing the page of ${name}"
    VERBATIM)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/main.cpp ${_table})
  # The probe's table comes first on the link line, so the content library's
  # own table is never pulled in.
  target_link_libraries(${name} PRIVATE mistlane_shell_logic)
  target_link_libraries(${name} PRIVATE mistlane_oom)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:mistlane-desktop>)
endfunction()
