// FTPWininet: files on the FTP server named by the settings: upload, download,
// listing and look-up, all in the directory the server logs the account into.
// Every operation but the listing opens a login of its own and closes it
// before it returns; nothing is kept from one call to the next. No operation
// raises or tells the user: a server out of reach, a refused login and
// settings not filled in all give the same outcome (false, or an empty list).
#pragma once

#include <string>
#include <vector>

#include "platform/inet.h"

namespace FTPWininet {

// The server of section Ftp of the settings file, read anew at each call:
// key Host, a host name or address with an optional ":port" (21 without one;
// an IPv6 address in brackets when a port follows), keys User and Password.
// The host is empty, so that every operation fails at once, when a key is
// missing or empty, the port is no number from 1 to 65535, or the file holds
// a password while others than its owner may access it; that last one is
// reported once in Global::Problems and the password is not used. Keys
// Passive=1 (passive-mode transfers) and Tls=1 (FTP over TLS, verified;
// passive) are off when absent or 0; another value leaves the host empty and
// is reported. CaFile, relative to the settings file's folder, names the CA to
// trust for TLS. A TLS login that fails is reported once, with its reason.
platform::FtpServer FtpSettings();

// Store the local file on the server under its file name: the text after the
// path's last "/", "\" or ":". True when the server took the whole file.
bool FtpUpload(const std::string& localPath);

// Get the server file into the local path, replacing a file there. True when
// the whole file was written.
bool FtpDownload(const std::string& remoteName, const std::string& localPath);

// Every name the server lists in the directory, in its order, trimmed of
// characters 0 to 32 at both ends; nothing is left out. Empty when the listing
// fails. The connection stays open, its caller's.
std::vector<std::string> FtpListFiles(platform::FtpConnection& connection);

// True when the server lists an entry of that name, letters compared without
// regard to case. The name itself is taken as given, untrimmed. A server that
// cannot tell also gives false.
bool FtpFileExists(const std::string& name);

}  // namespace FTPWininet
