# Installs the Hand like any desktop application and packs it as a Debian package (CPack).
# Only the client is installed: the simulated Hub and the tests stay in the build tree.
include(GNUInstallDirs)

# The Hub a build points at when neither the user nor the administrator names one. A packager for one
# Hub sets it (-DVELTO_DEFAULT_HUB_URL=https://hub.example.org); unset, it is a placeholder that
# reaches nothing, and the window asks for an address.
set(VELTO_DEFAULT_HUB_URL "https://hub.velto.example" CACHE STRING "The Hub address used when none is configured")
if(NOT VELTO_DEFAULT_HUB_URL MATCHES "^https?://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]*[A-Za-z0-9._~:?#@!$&'()*+,;=%-]$")
  message(FATAL_ERROR "VELTO_DEFAULT_HUB_URL must be an http:// or https:// address without blanks, quotes or a trailing slash: ${VELTO_DEFAULT_HUB_URL}")
endif()
target_compile_definitions(velto_state PUBLIC VELTO_DEFAULT_HUB_URL="${VELTO_DEFAULT_HUB_URL}")
# The project's page, when it has one: the package's Homepage field and the metainfo's link.
set(VELTO_HOMEPAGE "" CACHE STRING "The project's web page, for the package and the software centre")

set(VELTO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VELTO_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)
set(VELTO_ICON_SIZES 16 24 32 48 64 128 256)
set(VELTO_CONTACT "Velto Hand team <hand-team@velto.example>")

# Dates are the release's own day, not the build's; a packager's SOURCE_DATE_EPOCH wins.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${VELTO_RELEASE_EPOCH})
endif()
string(TIMESTAMP VELTO_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VELTO_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Nothing starts at login for every user of the machine: each user turns "登录时启动" on in the tray
# menu, which writes their own ~/.config/autostart entry.

# The metainfo's link to the project's page, when there is one.
set(VELTO_METAINFO_URL "")
if(VELTO_HOMEPAGE)
  set(VELTO_METAINFO_URL "<url type=\"homepage\">${VELTO_HOMEPAGE}</url>")
endif()

configure_file(${VELTO_PACKAGING_DIR}/velto-hand.metainfo.xml.in
  ${VELTO_PACKAGING_BINARY_DIR}/velto-hand.metainfo.xml @ONLY)

# Man page and Debian changelog go compressed, without a timestamp in the gzip header (-n).
function(velto_gzip_configured source target)
  configure_file(${source} ${VELTO_PACKAGING_BINARY_DIR}/${target} @ONLY)
  execute_process(
    COMMAND gzip -9nf ${target}
    WORKING_DIRECTORY ${VELTO_PACKAGING_BINARY_DIR}
    RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${target}")
  endif()
endfunction()

set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT ${VELTO_CONTACT})
velto_gzip_configured(${VELTO_PACKAGING_DIR}/velto-hand.1 velto-hand.1)
velto_gzip_configured(${VELTO_PACKAGING_DIR}/velto-hand.zh_CN.1 velto-hand.zh_CN.1)
velto_gzip_configured(${VELTO_PACKAGING_DIR}/changelog.Debian.in changelog.Debian)

# Full RELRO for the installed program: the dynamic symbols are resolved at start, then made read-only.
target_link_options(velto-hand PRIVATE LINKER:-z,relro LINKER:-z,now)

# A tree configured for packaging alone (tests and benchmarks off) builds the program and nothing
# else: the simulated Hub stays out of its default target (scripts/run.sh builds it by name).
if(NOT VELTO_BUILD_TESTS AND NOT VELTO_BUILD_BENCH)
  foreach(tool hub_sim velto-hub-sim)
    if(TARGET ${tool})
      set_target_properties(${tool} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
endif()

install(TARGETS velto-hand RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELTO_PACKAGING_DIR}/velto-hand.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${VELTO_ICON_SIZES})
  install(FILES ${VELTO_PACKAGING_DIR}/icons/${size}x${size}/velto-hand.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${VELTO_PACKAGING_DIR}/icons/scalable/velto-hand.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${VELTO_PACKAGING_BINARY_DIR}/velto-hand.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VELTO_PACKAGING_BINARY_DIR}/velto-hand.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The Chinese page where man looks for a Chinese reader; the English one is everybody else's.
install(FILES ${VELTO_PACKAGING_BINARY_DIR}/velto-hand.zh_CN.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1
  RENAME velto-hand.1.gz)
# The project is named velto_hand; its documents belong with the package name.
install(FILES ${VELTO_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velto-hand)
# Files that only make sense inside the Debian package: left out of a plain install.
install(FILES ${VELTO_PACKAGING_BINARY_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velto-hand COMPONENT debian EXCLUDE_FROM_ALL)
# As Debian's own packaging does, the package's program goes without the compilers' .comment notes.
install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
  \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velto-hand)" COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${VELTO_PACKAGING_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME velto-hand COMPONENT debian EXCLUDE_FROM_ALL)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velto-hand)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velto")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray client that lets a Velto Hub operate this computer")
# CPack takes the synopsis from the summary and indents every line of this text itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velto Hand makes this computer a Hand of a Velto Hub. It lives in the system
tray, shows the Hub's web application in its window, signs the computer in,
keeps it online and carries out on the desktop the operations the Hub queues
for it: pointer and keyboard input, opening applications and addresses, and
screenshots.

It works in an X11 session, on a wlroots Wayland compositor such as sway, and
on GNOME on Wayland. The Hub's address comes from the user's
~/.config/velto-hand/config.toml, or for every user from
/etc/xdg/velto-hand/config.toml; without one, the window asks for it.
Starting at login is each user's choice in the tray menu.")
# The tray menu, the dialogs and the pages are Chinese: without a CJK font they are rows of boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
# A session bus carries the tray icon and GNOME's remote-desktop interfaces; desktops bring one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session | dbus-x11")
# GNOME shows tray icons only with this extension.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
if(VELTO_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELTO_HOMEPAGE})
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELTO_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package installs under /usr whatever prefix this build tree was configured with.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Everything a plain install gives, plus the Debian-only files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/;${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
include(CPack)
