# Warnings are errors for our own targets. Sanitizers come from the preset
# through MISTLANE_SANITIZE.
set(MISTLANE_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wnon-virtual-dtor -Wimplicit-fallthrough)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${MISTLANE_WARNINGS}>")

set(MISTLANE_SANITIZE "" CACHE STRING "Sanitizers for the whole build, e.g. address,undefined")
if(MISTLANE_SANITIZE)
  add_compile_options(-fsanitize=${MISTLANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${MISTLANE_SANITIZE})
endif()

if(MINGW)
  # One self-contained executable: no libgcc/libstdc++/winpthread DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
