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
endif()
