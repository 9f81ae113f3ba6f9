# What `cmake --install` puts where. On Linux: the game and the merge tool, their
# manuals, the README, the Debian copyright and changelog, the marker that
# tells an installed copy from one in its build folder, and the merge tool's
# systemd unit. On Windows: the folder of the zip, the program beside its texts.
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  # Windows readers expect text files with CR LF and a .txt extension.
  function(install_windows_text source name)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/zip/${name} "${text}")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zip/${name} DESTINATION .)
  endfunction()
  install(TARGETS vardelune RUNTIME DESTINATION .)
  install_windows_text(${PROJECT_SOURCE_DIR}/README.md README.txt)
  install_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
  install_windows_text(${packaging}/copyright copyright.txt)
  return()
endif()

set(VARDELUNE_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
  "Where the merge tool's systemd unit goes, below the install prefix")

# Manuals and the changelog, compressed as Debian wants them (no name or
# time in the gzip header, so the packages build the same each time).
set(generated ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(compressed)
foreach(page vardelune.6 vardelune-merge.8)
  configure_file(${packaging}/${page}.in ${generated}/${page} @ONLY)
  list(APPEND compressed ${page})
endforeach()
configure_file(${packaging}/changelog ${generated}/changelog COPYONLY)
list(APPEND compressed changelog)
set(gzipped)
foreach(name ${compressed})
  add_custom_command(OUTPUT ${generated}/${name}.gz
    COMMAND gzip -9nfk ${name}
    DEPENDS ${generated}/${name}
    WORKING_DIRECTORY ${generated}
    COMMENT "Compressing ${name}")
  list(APPEND gzipped ${generated}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${gzipped})

# The game.
install(TARGETS vardelune RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
# Its FTP client, a module only it loads, where Debian keeps a program's private libraries.
install(TARGETS vardelune_ftp LIBRARY DESTINATION ${VARDELUNE_FTP_MODULE_DIR} COMPONENT game)
install(FILES ${packaging}/installed DESTINATION ${CMAKE_INSTALL_DATADIR}/vardelune COMPONENT game)
install(FILES ${generated}/vardelune.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
install(FILES README.md ${packaging}/copyright ${generated}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vardelune COMPONENT game)

# The server's merge tool.
install(TARGETS vardelune-merge RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server)
install(FILES ${generated}/vardelune-merge.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT server)
install(FILES README.md ${packaging}/copyright ${generated}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vardelune-merge COMPONENT server)
# The unit names the tool by its path under the prefix of this install, which
# `cmake --install --prefix` and the packages choose only at install time.
set(unit ${generated}/vardelune-merge@.service)
install(CODE "
  file(READ \"${packaging}/vardelune-merge@.service.in\" unit)
  string(REPLACE \"@SBINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}\" unit \"\${unit}\")
  file(WRITE \"${unit}\" \"\${unit}\")
" COMPONENT server)
install(FILES ${unit} DESTINATION ${VARDELUNE_SYSTEMD_UNIT_DIR} COMPONENT server)
