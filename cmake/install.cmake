# What `cmake --install` puts where. On Linux: the game (in games/, as Debian
# keeps its games) with its desktop entry, icons and AppStream metadata, and
# the merge tool; their manuals, the README, the Debian copyright and
# changelogs, the marker that tells an installed copy from one in its build
# folder, and the merge tool's systemd unit. On Windows: the folder of the zip, the program beside its texts.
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
  install_windows_text(${packaging}/README-windows.txt README.txt)
  install_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
  install_windows_text(${packaging}/copyright copyright.txt)
  return()
endif()

set(VARDELUNE_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
  "Where the merge tool's systemd unit goes, below the install prefix")

# The release's date, for the manuals and the AppStream metadata, comes from
# the upstream changelog, whose first line names this version.
file(STRINGS ${packaging}/changelog release_line LIMIT_COUNT 1)
if(NOT release_line MATCHES "^vardelune ${PROJECT_VERSION} \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
  message(FATAL_ERROR "packaging/changelog must begin with \"vardelune ${PROJECT_VERSION} (YYYY-MM-DD)\"")
endif()
set(VARDELUNE_RELEASE_DATE ${CMAKE_MATCH_1})

# Manuals, README and changelogs, compressed as Debian's tools do it (gzip -9n:
# no name or time in the header, so the packages build the same each time).
set(generated ${CMAKE_CURRENT_BINARY_DIR}/packaging)
foreach(page vardelune.6 vardelune-merge.8)
  configure_file(${packaging}/${page}.in ${generated}/${page} @ONLY)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/README.md ${generated}/README.md COPYONLY)
configure_file(${packaging}/changelog ${generated}/changelog COPYONLY)
configure_file(${packaging}/changelog.Debian ${generated}/changelog.Debian COPYONLY)
set(gzipped)
foreach(name vardelune.6 vardelune-merge.8 README.md changelog changelog.Debian)
  add_custom_command(OUTPUT ${generated}/${name}.gz
    COMMAND gzip -9nfk ${name}
    DEPENDS ${generated}/${name}
    WORKING_DIRECTORY ${generated}
    COMMENT "Compressing ${name}")
  list(APPEND gzipped ${generated}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${gzipped})
set(docs ${generated}/README.md.gz ${packaging}/copyright ${generated}/changelog.gz ${generated}/changelog.Debian.gz)

# The game, and what a desktop shows of it: its menu entry, its icon in each
# size and its AppStream metadata.
set(appstream_id invalid.vardelune.vardelune)
configure_file(${packaging}/${appstream_id}.metainfo.xml.in ${generated}/${appstream_id}.metainfo.xml @ONLY)
install(TARGETS vardelune RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
# Its FTP client, a module only it loads, where Debian keeps a program's private libraries.
install(TARGETS vardelune_ftp LIBRARY DESTINATION ${VARDELUNE_FTP_MODULE_DIR} COMPONENT game)
install(FILES ${packaging}/installed DESTINATION ${CMAKE_INSTALL_DATADIR}/vardelune COMPONENT game)
install(FILES ${generated}/vardelune.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
install(FILES ${packaging}/vardelune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
install(FILES ${generated}/${appstream_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${packaging}/icons/vardelune.svg DESTINATION ${icons}/scalable/apps COMPONENT game)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${packaging}/icons/vardelune-${size}.png DESTINATION ${icons}/${size}x${size}/apps
    RENAME vardelune.png COMPONENT game)
endforeach()
install(FILES ${docs} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vardelune COMPONENT game)

# The server's merge tool.
install(TARGETS vardelune-merge RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server)
install(FILES ${generated}/vardelune-merge.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT server)
install(FILES ${docs} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vardelune-merge COMPONENT server)
# The hosting example: vsftpd's configuration and its PAM service.
install(FILES ${packaging}/examples/vsftpd.conf ${packaging}/examples/vardelune-ftp.pam
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vardelune-merge/examples COMPONENT server)
# The unit names the tool by its path under the prefix of this install, which
# `cmake --install --prefix` and the packages choose only at install time.
set(unit ${generated}/vardelune-merge@.service)
install(CODE "
  file(READ \"${packaging}/vardelune-merge@.service.in\" unit)
  string(REPLACE \"@SBINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}\" unit \"\${unit}\")
  file(WRITE \"${unit}\" \"\${unit}\")
" COMPONENT server)
install(FILES ${unit} DESTINATION ${VARDELUNE_SYSTEMD_UNIT_DIR} COMPONENT server)
