# Run by CPack on the staged files before the Debian package is made: the
# manual page compressed, and the changelog beside the documents, as
# Debian's policy has them (gzip -9n: the same bytes on every build), and
# the program without the compiler's notes, as Debian's own strip leaves it.

function(compress_for_debian file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${file}")
  endif()
endfunction()

file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1")
foreach(page ${pages})
  compress_for_debian("${page}")
endforeach()
file(GLOB docs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/morvane")
foreach(doc ${docs})
  configure_file("${CPACK_MORVANE_CHANGELOG}" "${doc}/changelog" COPYONLY)
  compress_for_debian("${doc}/changelog")
endforeach()

# The desktop entry starts the program through env(1) to mark a desktop
# start; env is in coreutils, which every system has.
file(GLOB usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
foreach(root ${usr})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${root}/bin/morvane"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${root}/bin/morvane")
  endif()
  file(WRITE "${root}/share/lintian/overrides/morvane"
    "morvane: desktop-command-not-in-package env [usr/share/applications/morvane.desktop]\n")
endforeach()
