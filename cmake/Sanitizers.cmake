# Sanitizer lanes. VELTO_SANITIZE takes a comma-separated list as the compiler spells it
# ("address,undefined" or "thread"); every target of the tree is built with it.
set(VELTO_SANITIZE "" CACHE STRING "Sanitizers to build with (e.g. address,undefined or thread)")

if(VELTO_SANITIZE)
  # The vptr check trips over JavaScriptCore's own teardown, which we do not build.
  set(velto_sanitize_flags -fsanitize=${VELTO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(VELTO_SANITIZE MATCHES "undefined")
    list(APPEND velto_sanitize_flags -fno-sanitize=vptr)
  endif()
  add_compile_options(${velto_sanitize_flags})
  add_link_options(${velto_sanitize_flags})
  # Assertions stay on in every sanitizer build, whatever the build type.
  add_compile_options(-UNDEBUG)
  # A report needs file and line of each frame, not variables and types: line tables alone compile and
  # link much faster.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g1)
  endif()
endif()
