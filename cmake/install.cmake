# What `cmake --install` puts beside the program, and the developer tools.
#
# bin/morvane itself is installed where its target is defined. Here: the
# manual page, the desktop entry that lets a file manager open JPEG files
# with the viewer, its icon and AppStream description, the test card, the
# card files of real BIOSes, and the user's documents (a README with its
# pictures) and licence notes.

include(GNUInstallDirs)

# The manual page and the user's README name the cards and the test card
# where the install puts them: /usr/share/morvane in the sources, the data
# folder of the prefix installed to (`--prefix` included) in the copies.
function(install_with_data_folder source destination)
  get_filename_component(name "${source}" NAME)
  set(built "${CMAKE_BINARY_DIR}/installed/${destination}/${name}")
  install(CODE "
    file(READ [[${source}]] text)
    if(IS_ABSOLUTE [[${CMAKE_INSTALL_DATADIR}]])
      set(data [[${CMAKE_INSTALL_DATADIR}]])
    else()
      set(data \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    endif()
    string(REPLACE /usr/share/morvane \"\${data}/morvane\" text \"\${text}\")
    file(WRITE [[${built}]] \"\${text}\")
  ")
  install(FILES "${built}" DESTINATION "${destination}")
endfunction()

install_with_data_folder(${CMAKE_SOURCE_DIR}/share/morvane.1 ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/share/morvane.desktop
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
# Card files of real VESA BIOSes, for MORVANE_CARD (tools/vbe_probe captured them).
install(FILES
  ${CMAKE_SOURCE_DIR}/share/cards/dosbox-svga_s3.card
  ${CMAKE_SOURCE_DIR}/share/cards/dosbox-vesa_oldvbe.card
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/morvane/cards)
# The user's README (the repository's own is the developers'), with the
# pictures it shows beside it.
install_with_data_folder(${CMAKE_SOURCE_DIR}/share/README.md ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)
install(FILES
  ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/share/NOTICE
  ${CMAKE_SOURCE_DIR}/share/copyright
  ${CMAKE_SOURCE_DIR}/share/screenshot.png
  ${CMAKE_SOURCE_DIR}/share/screenshot-photo.png
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)

# The icon the desktop entry names (drawn by tools/make_icon), the AppStream
# description that software centres show, and the test card to try it on.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/share/icons/hicolor
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons)
install(FILES ${CMAKE_SOURCE_DIR}/share/org.morvane.Morvane.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/share/sample.jpg
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/morvane)

add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
