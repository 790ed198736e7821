# Linux hardening of the program and the web-process extension, as Debian's
# packages have it: full RELRO (the relocations are resolved at start and
# their table made read-only: -z relro with -z now) in every build, and the
# fortified string and memory functions (_FORTIFY_SOURCE=2) in optimised
# builds. glibc fortifies only with optimisation; in a -O0 build it warns,
# and our warnings are errors, so Debug and sanitizer builds go without.
# The Windows build is a static PE; none of this applies there.
if(WIN32)
  return()
endif()

add_link_options(-Wl,-z,relro -Wl,-z,now)
# -U first: a compiler that defines a level of its own by default would
# otherwise warn about the redefinition.
add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
