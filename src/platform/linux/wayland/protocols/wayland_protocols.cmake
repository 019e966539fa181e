# The Wayland protocols the wlroots backend speaks, turned into C code with wayland-scanner at build
# time. The wlroots ones are described in this folder; xdg-output comes from wayland-protocols.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_SCANNER OR NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-scanner and wayland-protocols are needed (libwayland-dev, wayland-protocols)")
endif()

set(velto_wayland_xml
  ${CMAKE_CURRENT_LIST_DIR}/wlr-virtual-pointer-unstable-v1.xml
  ${CMAKE_CURRENT_LIST_DIR}/virtual-keyboard-unstable-v1.xml
  ${CMAKE_CURRENT_LIST_DIR}/wlr-screencopy-unstable-v1.xml
  ${CMAKE_CURRENT_LIST_DIR}/wlr-foreign-toplevel-management-unstable-v1.xml
  ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml)

set(velto_wayland_gen ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${velto_wayland_gen})
set(velto_wayland_sources)
foreach(xml ${velto_wayland_xml})
  get_filename_component(base ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${velto_wayland_gen}/${base}-client.h ${velto_wayland_gen}/${base}.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${velto_wayland_gen}/${base}-client.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${velto_wayland_gen}/${base}.c
    DEPENDS ${xml}
    COMMENT "wayland-scanner ${base}")
  list(APPEND velto_wayland_sources ${velto_wayland_gen}/${base}-client.h ${velto_wayland_gen}/${base}.c)
endforeach()

# Only the platform layer sees the generated headers and links libwayland-client and xkbcommon.
target_sources(velto_platform_linux PRIVATE ${velto_wayland_sources})
target_include_directories(velto_platform_linux PRIVATE ${velto_wayland_gen})
target_link_libraries(velto_platform_linux PRIVATE PkgConfig::WAYLAND)
