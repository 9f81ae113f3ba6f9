// The FTP client as a module of its own, loaded at run time: libcurl and the
// TLS libraries it brings stay out of a game that shares no table. The
// module and the game are built together, so C++ types pass between them.
#pragma once

#include <functional>

#include "platform/inet.h"

namespace platform::linux_os {

// The module's file name, beside the program in its build folder.
inline constexpr char FtpModuleName[] = "vardelune-ftp.so";
// The one function the module offers, under this name: a new FTP client,
// with the default time limits, owned by the caller; `checkQuit` as for CurlInet.
inline constexpr char FtpModuleEntry[] = "vardelune_create_ftp_client";
using CreateFtpClient = Inet* (*)(std::function<void()> checkQuit);

}  // namespace platform::linux_os
