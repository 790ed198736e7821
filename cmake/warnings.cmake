# Warnings are errors for our own code, and only for it: they are the usage
# requirements of the interface target mistlane_warnings, which
# mistlane_apply_warnings() (called at the end of the top-level CMakeLists)
# links into every target defined in this source tree. Third-party sources
# built here (googletest in the cross build) keep their own flags.
# Sanitizers come from the preset through MISTLANE_SANITIZE.
set(MISTLANE_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wnon-virtual-dtor -Wimplicit-fallthrough)
add_library(mistlane_warnings INTERFACE)
target_compile_options(mistlane_warnings INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${MISTLANE_WARNINGS}>")

function(_mistlane_warnings_in dir)
  get_property(_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS _targets)
    get_target_property(_type ${t} TYPE)
    if(_type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      # Private: the flags are not passed on to whatever links the target.
      set_property(TARGET ${t} APPEND PROPERTY LINK_LIBRARIES mistlane_warnings)
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS _subdirs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${sub}" NORMALIZE _ours)
    if(_ours)
      _mistlane_warnings_in("${sub}")
    endif()
  endforeach()
endfunction()
function(mistlane_apply_warnings)
  _mistlane_warnings_in("${PROJECT_SOURCE_DIR}")
endfunction()

set(MISTLANE_SANITIZE "" CACHE STRING "Sanitizers for the whole build, e.g. address,undefined")
if(MISTLANE_SANITIZE)
  add_compile_options(-fsanitize=${MISTLANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  # The C++ library's inline functions that a program compiles (shared_ptr's
  # reference counting among them) stay its own. Exported, the program's
  # instrumented copies would take the place of the same functions in the
  # system's C++ libraries for the whole process: JavaScriptCore, built
  # without run-time type information, would then release its own objects
  # through them, and their dynamic-type check, which cannot read the type of
  # such an object, would stop the program.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
  add_link_options(-fsanitize=${MISTLANE_SANITIZE})
endif()

if(MINGW)
  # One self-contained executable: no libgcc/libstdc++/winpthread DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
