#include "ftp/ftp_wininet.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"

namespace FTPWininet {
namespace {

const char* const Section = "Ftp";
constexpr uint16_t DefaultPort = 21;
// What the profile gives for a key that is not there: no INI value holds it.
const char* const MissingKey = "\x7f";

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) {
    // The volatile writes keep the compiler from dropping them as dead stores. They must come
    // before clear, which sets the size that bounds the loop to 0.
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

bool ParsePort(std::string_view text, uint16_t& port) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text such as "21x", and the range check rejects 0 and 65536.
    // The caller's port is unchanged on failure.
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// "name", "name:port", "[address]:port" or "[address]", or an IPv6 address
// alone (more than one ":"), into the server's host and port.
bool ParseHost(std::string_view text, platform::FtpServer& server) {
    // "[::1]:2121" gives host "::1" and port "2121". A bare "::1" has two colons, takes neither
    // branch and stays whole with the default port. "name:" is refused, because a colon promises a
    // port and the empty one does not parse.
    std::string_view host = text, port;
    bool hasPort = false;
    if (text.starts_with('[')) {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        hasPort = !rest.empty();
        if (hasPort) port = rest.substr(1);
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        std::size_t colon = text.find(':');
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        hasPort = true;
    }
    if (host.empty()) return false;
    // The server is filled in before the port is checked, so after a false result its contents
    // must not be used; FtpSettings resets them.
    server.host = host;
    server.port = DefaultPort;
    return !hasPort || ParsePort(port, server.port);
}

// Keys Passive and Tls: absent, empty or 0 is off, 1 is on. Anything else
// leaves the server unused rather than guess whether TLS was meant; the
// problem then says so. CaFile, when not absolute, lies beside the settings.
bool ReadTransferMode(platform::Profile& profile, const std::string& path, platform::FtpServer& server,
                      std::string& problem) {
    bool known = true;
    for (auto [key, flag] : {std::pair{"Passive", &server.passive}, std::pair{"Tls", &server.tls}}) {
        const std::string value = profile.GetString(path, Section, key, "");
        *flag = value == "1";
        if (value.empty() || value == "0" || value == "1") continue;
        // Only the first bad key is reported, but both are read.
        if (problem.empty())
            problem = path + ": " + key + "=" + value + " is neither 0 nor 1; the shared table was not used";
        known = false;
    }
    server.caFile = profile.GetString(path, Section, "CaFile", "");
    const bool absolute = server.caFile.starts_with('/') || server.caFile.starts_with('\\') ||
                          (server.caFile.size() > 1 && server.caFile[1] == ':');
    // With settings in "conf/game.ini", "ca.pem" becomes "conf/ca.pem". A path without a separator
    // adds nothing, as npos + 1 wraps to 0.
    if (!server.caFile.empty() && !absolute)
        server.caFile = path.substr(0, path.find_last_of("/\\:") + 1) + server.caFile;
    return known;
}

// A login on the server of the context's settings; null without usable
// settings, at once. A problem with the settings, or why a secure login
// failed or no FTP client could be had, is kept in the context.
std::unique_ptr<platform::FtpConnection> Connect(FtpContext& context) {
    FtpSettingsRead settings = FtpSettings(context.settingsPath);
    if (!settings.problem.empty()) context.problem = settings.problem;
    std::unique_ptr<platform::FtpConnection> connection;
    if (!settings.server.host.empty()) {
        connection = platform::inet().Connect(settings.server, context.deadline);
        if (!connection && !platform::inet().FailureToTell().empty())
            context.problem = "the shared table stays off: " + platform::inet().FailureToTell();
    }
    Wipe(settings.server.password);
    return connection;
}

// The listing's names trimmed of characters 0 to 32 at both ends; false, with
// none, when the listing failed.
bool ListTrimmed(platform::FtpConnection& connection, std::vector<std::string>& names) {
    if (!connection.ListNames(names)) return false;
    for (std::string& name : names) name = std::string(platform::text::Trim(name, platform::text::IsSpaceOrBelow));
    return true;
}

// Runs `operation` (true when the server answered it) on the context's login,
// made for the first operation. A kept login that fails it is logged out and
// made anew once: the server may have dropped it since the last operation.
template <typename Operation>
bool OnSession(FtpContext& context, Operation operation) {
    const bool kept = context.session != nullptr;
    if (kept) context.session->SetDeadline(context.deadline);
    else context.session = Connect(context);
    if (!context.session) return false;
    if (operation(*context.session)) return true;
    const std::string failure = context.session->FailureToTell();
    if (!failure.empty()) context.problem = "the shared table stays off: " + failure;
    if (!kept || !failure.empty()) return false;
    context.session.reset();
    context.session = Connect(context);
    return context.session && operation(*context.session);
}

}  // namespace

FtpSettingsRead FtpSettings(const std::string& path) {
    platform::Profile& profile = platform::profile();
    FtpSettingsRead read;
    platform::FtpServer& server = read.server;
    // The marker tells an absent key from an empty value: an empty password is usable, a missing
    // one is not.
    const std::string host = profile.GetString(path, Section, "Host", MissingKey);
    server.user = profile.GetString(path, Section, "User", MissingKey);
    server.password = profile.GetString(path, Section, "Password", MissingKey);
    bool usable =
        host != MissingKey && server.user != MissingKey && server.password != MissingKey && ParseHost(host, server);
    // The marker is not a password and must not set off the private-file check below.
    if (server.password == MissingKey) server.password.clear();
    // ReadTransferMode stands on the left of && so that it runs, and can report a problem, even
    // when the login keys are already unusable.
    usable = ReadTransferMode(profile, path, server, read.problem) && usable;
    // Applies to any password found, even with a bad host, and replaces an earlier problem text.
    if (!server.password.empty() && !platform::system().IsPrivateFile(path)) {
        read.problem = path +
                       " can be read or changed by others; the FTP password in it was not used (make it "
                       "private to its owner)";
        usable = false;
    }
    if (usable) return read;
    // Wiped before the reset, because assigning an empty server need not overwrite the old
    // characters.
    Wipe(server.password);
    server = {};
    return read;
}

bool FtpUpload(FtpContext& context, const std::string& localPath) {
    const std::string remoteName = localPath.substr(localPath.find_last_of("/\\:") + 1);
    if (!platform::IsPlainRemoteName(remoteName)) return false;
    return OnSession(context,
                     [&](platform::FtpConnection& connection) { return connection.PutFile(localPath, remoteName); });
}

platform::FtpGet FtpDownload(FtpContext& context, const std::string& remoteName, const std::string& localPath,
                             std::size_t maxBytes) {
    if (!platform::IsPlainRemoteName(remoteName)) return platform::FtpGet::Failed;
    platform::FtpGet got = platform::FtpGet::Failed;
    OnSession(context, [&](platform::FtpConnection& connection) {
        got = connection.GetFile(remoteName, localPath, maxBytes);
        return got != platform::FtpGet::Failed;
    });
    return got;
}

std::vector<std::string> FtpListFiles(platform::FtpConnection& connection) {
    std::vector<std::string> names;
    ListTrimmed(connection, names);
    return names;
}

bool FtpFileExists(FtpContext& context, const std::string& name) {
    std::vector<std::string> names;
    if (!OnSession(context, [&](platform::FtpConnection& connection) { return ListTrimmed(connection, names); }))
        return false;
    std::sort(names.begin(), names.end(), platform::text::LessNoCase);
    return std::binary_search(names.begin(), names.end(), name, platform::text::LessNoCase);
}

}  // namespace FTPWininet
