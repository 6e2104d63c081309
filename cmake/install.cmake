# What `cmake --install` puts beside the program, and the developer tools.
#
# bin/morvane itself is installed where its target is defined. Here: the
# manual page, the desktop entry that lets a file manager open JPEG files
# with the viewer, its icon and AppStream description, the test card, the
# card files of real BIOSes, and the documents (with the README's pictures)
# and licence notes.

include(GNUInstallDirs)

install(FILES ${CMAKE_SOURCE_DIR}/share/morvane.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/share/morvane.desktop
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
# Card files of real VESA BIOSes, for MORVANE_CARD (tools/vbe_probe captured them).
install(FILES
  ${CMAKE_SOURCE_DIR}/share/cards/dosbox-svga_s3.card
  ${CMAKE_SOURCE_DIR}/share/cards/dosbox-vesa_oldvbe.card
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/morvane/cards)
install(FILES
  ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/share/NOTICE
  ${CMAKE_SOURCE_DIR}/share/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)
# The README's pictures, at the paths it names them by.
install(FILES
  ${CMAKE_SOURCE_DIR}/share/screenshot.png
  ${CMAKE_SOURCE_DIR}/share/screenshot-photo.png
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane/share)

# The icon the desktop entry names (drawn by tools/make_icon), the AppStream
# description that software centres show, and the test card to try it on.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/share/icons/hicolor
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons)
install(FILES ${CMAKE_SOURCE_DIR}/share/org.morvane.Morvane.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/share/sample.jpg
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/morvane)

add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
