# CPack: on Linux a Debian package for the game (vardelune) and one for the
# server's merge tool (vardelune-merge); on Windows a zip of the program's
# folder. `cpack --preset deb` / `cpack --preset windows` after the build.
set(CPACK_PACKAGE_NAME vardelune)
set(CPACK_PACKAGE_VENDOR "The Vardelune developers")
set(CPACK_PACKAGE_CONTACT "The Vardelune developers <developers@vardelune.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vardelune-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL game server)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The first packaging of this upstream version (its changelog.Debian).
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

  set(CPACK_DEBIAN_GAME_PACKAGE_NAME vardelune)
  # Debian keeps the games section for programs in /usr/games (the default
  # here); one built with -DCMAKE_INSTALL_BINDIR=bin goes to misc.
  if(CMAKE_INSTALL_BINDIR STREQUAL "games")
    set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
  else()
    set(CPACK_DEBIAN_GAME_PACKAGE_SECTION misc)
  endif()
  set(CPACK_DEBIAN_GAME_DESCRIPTION "snake game for the text terminal
One or two players share the keyboard and steer their snakes across a
framed playfield of 80 x 50 cells, eating frogs to grow and speed up. It
keeps a top-ten high-score table and can share it with other players
through an FTP server that runs vardelune-merge.")

  set(CPACK_DEBIAN_SERVER_PACKAGE_NAME vardelune-merge)
  set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_SERVER_DESCRIPTION "shared high-score table for vardelune on an FTP server
Games of vardelune that share a high-score table upload their tables into
the login directory of an FTP account. This tool merges them into the
shared table the games download. It comes with a systemd unit that runs
it as the FTP account; the package creates no account.")
endif()
include(CPack)
