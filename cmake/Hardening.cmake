# Debian's usual hardening for the builds that ship: fortified libc calls, stack protector and
# stack-clash probes, control-flow protection, position-independent executables, and full RELRO.
# On by default for optimised builds; sanitizer and fuzzer builds bring their own instrumentation.
include(CheckPIESupported)

set(velto_harden_default OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT VELTO_SANITIZE AND NOT VELTO_FUZZ)
  set(velto_harden_default ON)
endif()
option(VELTO_HARDEN "Build with Debian's hardening flags" ${velto_harden_default})

if(VELTO_HARDEN)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # A _FORTIFY_SOURCE from the environment (dpkg-buildflags) is replaced, not doubled.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection
    -fcf-protection)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
