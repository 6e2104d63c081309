# The Debian package, built by CPack's DEB generator from what
# `cmake --install` lays out under /usr (scripts/package.sh drives it):
#   morvane_VERSION_ARCH.deb
#
# The libraries the program links are worked out from the binary by
# dpkg-shlibdeps. SDL2 is not among them, as it is loaded only when a window
# is asked for, but it is a dependency all the same: the window, and the
# message window of a start from the desktop, are what the installed program
# is for, and `dpkg -i` installs no recommended package.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "morvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Morvane developers")
set(CPACK_PACKAGE_CONTACT "The Morvane developers <morvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen JPEG viewer on an emulated DOS PC with a VESA BIOS")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Morvane shows one JPEG file at a time, full screen, drawn row by row while it
is decoded. It is written as a DOS program for a 486-class PC with a VESA
SVGA card and runs on a small emulated PC that shows the screen in a
window (scaled to fit, full screen with Alt+Enter) or runs headless with
a key script. The arrow keys pan the picture, R fits it to the screen,
2 to 8 magnify it and 9 turns it.")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Staged with DESTDIR, so that the install runs with its real prefix, /usr,
# which the installed manual page and README name.
set(CPACK_SET_DESTDIR ON)
# The same prefix whatever the build tree was configured with (the test
# suite packs its own build, configured for /usr/local).
set(CPACK_INSTALL_PREFIX "/usr")
# Debian's own layout of what the install leaves: the manual page and the
# changelog compressed, nothing of the build's tree.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/debian_layout.cmake")
set(CPACK_MORVANE_CHANGELOG "${CMAKE_SOURCE_DIR}/share/changelog")
include(CPack)
