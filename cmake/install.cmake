# What `cmake --install` puts beside the program, and the developer tools.
#
# bin/morvane itself is installed where its target is defined. Here: the
# manual page, the desktop entry that lets a file manager open JPEG files
# with the viewer, and the documents and licence notes.

include(GNUInstallDirs)

install(FILES ${CMAKE_SOURCE_DIR}/share/morvane.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/share/morvane.desktop
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES
  ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/share/NOTICE
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)

add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
