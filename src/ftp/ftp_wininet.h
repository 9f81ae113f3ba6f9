// FTPWininet: files on the FTP server named by a settings file: upload,
// download, listing and look-up, all in the directory the server logs the
// account into. The operations of one exchange share its context, and with it
// one login: the first operation logs in, the others reuse it, and the
// context's end logs out. A kept login that fails an operation may have been
// dropped by the server: the operation logs in once more and tries again,
// within the same deadline. No operation fails loudly: a server out of
// reach, a refused login, settings not filled in and a deadline passed all
// give the same outcome (false, or an empty list). A quit request of the user
// while an operation waits on the server goes through as platform::QuitRequest.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/inet.h"

namespace FTPWininet {

// What the caller gives every operation of an exchange, what an operation
// found wrong with the settings, and the exchange's login.
struct FtpContext {
    FtpContext(std::string settings, platform::FtpDeadline until, std::string told = {})
        : settingsPath(std::move(settings)), deadline(until), problem(std::move(told)) {}

    std::string settingsPath;        // the settings file, with section Ftp
    platform::FtpDeadline deadline;  // by when the operations from now on must be done; may be moved on
    std::string problem;             // for the user: why the settings were not used, or a secure login failed
    std::unique_ptr<platform::FtpConnection> session;  // the login the operations share; none before the first
};

struct FtpSettingsRead {
    platform::FtpServer server;  // host empty when the settings are not usable
    std::string problem;         // why they are not used: a password others may access, a bad Passive or Tls
};

// The server of section Ftp of the settings file: key Host, a host name or
// address with an optional ":port" (21 without one; an IPv6 address in
// brackets when a port follows), keys User and Password (either may be
// empty: an empty user name logs in anonymously, an empty password is sent
// as it is). The host is empty, so that every operation fails at once, when
// a key is missing, the host is empty or its port no number from 1 to 65535,
// or the file holds a password while others than its owner may access it;
// that last one also gives the problem, and the password is not used. Keys
// Passive=1 (passive-mode transfers) and Tls=1 (FTP over TLS, verified;
// passive) are off when absent or 0; another value leaves the host empty and
// gives a problem. CaFile, relative to the settings file's folder, names the
// CA to trust for TLS. A TLS login that fails gives its reason as the problem.
FtpSettingsRead FtpSettings(const std::string& settingsPath);

// Store the local file on the server under its file name: the text after the
// path's last "/", "\" or ":". True when the server took the whole file.
bool FtpUpload(FtpContext& context, const std::string& localPath);

// Get the server file into the local path, replacing a file there once the
// whole file has arrived; a file larger than `maxBytes` is abandoned as it
// arrives (TooLarge). A failed download leaves the local path as it was.
platform::FtpGet FtpDownload(FtpContext& context, const std::string& remoteName, const std::string& localPath,
                             std::size_t maxBytes);

// Every name the server lists in the directory, in its order, trimmed of
// characters 0 to 32 at both ends; nothing is left out. Empty when the listing
// fails. The connection stays open, its caller's.
std::vector<std::string> FtpListFiles(platform::FtpConnection& connection);

// True when the server lists an entry of that name, letters compared without
// regard to case. The name itself is taken as given, untrimmed. A server that
// cannot tell also gives false.
bool FtpFileExists(FtpContext& context, const std::string& name);

}  // namespace FTPWininet
