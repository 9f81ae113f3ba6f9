// Internet service: FTP file operations on one server over a login that may
// carry several of them, in active mode and binary transfers. Everything the server sends
// is untrusted: every connection has a deadline for all of its commands, a
// download has a size cap, and a quit request ends any wait at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The moment by which a connection's work must be done, its logout included.
using FtpDeadline = std::chrono::steady_clock::time_point;

struct FtpServer {
    std::string host;  // a host name or address
    uint16_t port = 21;
    std::string user;      // empty: an anonymous login
    std::string password;  // a secret: never shown, logged or kept beyond the call
    bool passive = false;  // the client opens the data connections (EPSV, then PASV)
    // Explicit FTPS: AUTH TLS, then the login and every transfer protected, the
    // certificate and host name verified; never plain instead. Implies passive.
    bool tls = false;
    std::string caFile;  // with tls: the CA certificates to trust in place of the system's
};

enum class FtpGet {
    Done,      // the whole file was written
    Failed,    // no file, a refused transfer, a lost server or the deadline
    TooLarge,  // the server offered more than the cap: abandoned mid-transfer
};

// A plain file name in the login directory: not empty, not "." or "..", no
// "/" and no control character (which could end an FTP command early). The
// operations above the backends refuse every other name before connecting.
bool IsPlainRemoteName(std::string_view name);

// Whether a server's refusal of a login says that it takes none without TLS
// ("530 Non-anonymous sessions must use encryption.", "550 SSL/TLS required").
bool RefusalAsksForTls(std::string_view reply);

// A logged-in connection; closed (logged out) when destroyed. Remote names are
// plain (IsPlainRemoteName), checked by the caller. Any call may raise
// QuitRequest when the user asks to quit while it waits on the server.
class FtpConnection {
public:
    virtual ~FtpConnection() = default;
    // Store the local file under `remoteName` in the login directory.
    virtual bool PutFile(const std::string& localPath, const std::string& remoteName) = 0;
    // Get `remoteName` from the login directory into the local path, replacing
    // a file there only once the whole file, at most `maxBytes`, has arrived.
    virtual FtpGet GetFile(const std::string& remoteName, const std::string& localPath, std::size_t maxBytes) = 0;
    // Every entry name of the login directory, in the server's order, untrimmed;
    // false, with no names, when the listing failed.
    virtual bool ListNames(std::vector<std::string>& names) = 0;
    // The moment by which the commands from now on must be done, the logout included.
    virtual void SetDeadline(FtpDeadline deadline) = 0;
    // Why the last command failed, when the user should be told (a data
    // connection that could not be secured); empty otherwise.
    virtual std::string FailureToTell() const { return {}; }
};

class Inet {
public:
    virtual ~Inet() = default;
    // Connect and log in; null when the server cannot be reached, refuses the
    // login or the deadline passes first.
    virtual std::unique_ptr<FtpConnection> Connect(const FtpServer& server, FtpDeadline deadline) = 0;
    // Why the last Connect gave null, when the user should be told (a secure
    // connection that could not be made, no FTP client to make one); empty otherwise.
    virtual std::string FailureToTell() const { return {}; }
};

Inet& inet();

}  // namespace platform
