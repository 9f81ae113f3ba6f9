#include "ftp/ftp_wininet.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>

#include "platform/profile.h"
#include "platform/system.h"
#include "scores/global.h"

namespace FTPWininet {
namespace {

const char* const Section = "Ftp";
constexpr uint16_t DefaultPort = 21;

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) {
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

bool ParsePort(std::string_view text, uint16_t& port) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// "name", "name:port", "[address]:port" or "[address]", or an IPv6 address
// alone (more than one ":"), into the server's host and port.
bool ParseHost(std::string_view text, platform::FtpServer& server) {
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
    server.host = host;
    server.port = DefaultPort;
    return !hasPort || ParsePort(port, server.port);
}

// A password the settings file shows to others is not used, and the user is told once.
void ReportExposedPassword(const std::string& path) {
    const std::string problem =
        path + " can be read or changed by others; the FTP password in it was not used (make it private to its owner)";
    if (std::find(Global::Problems.begin(), Global::Problems.end(), problem) == Global::Problems.end())
        Global::Problems.push_back(problem);
}

// Told once at exit, however many operations ran into it.
void ReportOnce(const std::string& problem) {
    if (std::find(Global::Problems.begin(), Global::Problems.end(), problem) == Global::Problems.end())
        Global::Problems.push_back(problem);
}

// Keys Passive and Tls: absent, empty or 0 is off, 1 is on. Anything else
// leaves the server unused rather than guess whether TLS was meant. CaFile,
// when not absolute, lies beside the settings file.
bool ReadTransferMode(platform::Profile& profile, const std::string& path, platform::FtpServer& server) {
    bool known = true;
    for (auto [key, flag] : {std::pair{"Passive", &server.passive}, std::pair{"Tls", &server.tls}}) {
        const std::string value = profile.GetString(path, Section, key, "");
        *flag = value == "1";
        if (value.empty() || value == "0" || value == "1") continue;
        ReportOnce(path + ": " + key + "=" + value + " is neither 0 nor 1; the shared table was not used");
        known = false;
    }
    server.caFile = profile.GetString(path, Section, "CaFile", "");
    const bool absolute = server.caFile.starts_with('/') || server.caFile.starts_with('\\') ||
                          (server.caFile.size() > 1 && server.caFile[1] == ':');
    if (!server.caFile.empty() && !absolute)
        server.caFile = path.substr(0, path.find_last_of("/\\:") + 1) + server.caFile;
    return known;
}

// A login on the server of the settings; null without usable settings, at
// once. Why a secure login failed is told at exit.
std::unique_ptr<platform::FtpConnection> Connect() {
    platform::FtpServer server = FtpSettings();
    std::unique_ptr<platform::FtpConnection> connection;
    if (!server.host.empty()) connection = platform::inet().Connect(server);
    Wipe(server.password);
    if (!connection && server.tls && !platform::inet().FailureToTell().empty())
        ReportOnce("the shared table stays off: " + platform::inet().FailureToTell());
    return connection;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string Trimmed(const std::string& name) {
    auto first = std::find_if_not(name.begin(), name.end(), IsBlank);
    auto last = std::find_if_not(name.rbegin(), name.rend(), IsBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

}  // namespace

platform::FtpServer FtpSettings() {
    platform::Profile& profile = platform::profile();
    const std::string& path = Global::SettingsPath;
    platform::FtpServer server;
    server.user = profile.GetString(path, Section, "User", "");
    server.password = profile.GetString(path, Section, "Password", "");
    bool usable = ParseHost(profile.GetString(path, Section, "Host", ""), server) && !server.user.empty() &&
                  !server.password.empty();
    usable = ReadTransferMode(profile, path, server) && usable;
    if (!server.password.empty() && !platform::system().IsPrivateFile(path)) {
        ReportExposedPassword(path);
        usable = false;
    }
    if (usable) return server;
    Wipe(server.password);
    return {};
}

bool FtpUpload(const std::string& localPath) {
    std::unique_ptr<platform::FtpConnection> connection = Connect();
    const std::string remoteName = localPath.substr(localPath.find_last_of("/\\:") + 1);
    return connection && connection->PutFile(localPath, remoteName);
}

bool FtpDownload(const std::string& remoteName, const std::string& localPath) {
    std::unique_ptr<platform::FtpConnection> connection = Connect();
    return connection && connection->GetFile(remoteName, localPath);
}

std::vector<std::string> FtpListFiles(platform::FtpConnection& connection) {
    std::vector<std::string> names;
    if (!connection.ListNames(names)) return {};
    for (std::string& name : names) name = Trimmed(name);
    return names;
}

bool FtpFileExists(const std::string& name) {
    std::unique_ptr<platform::FtpConnection> connection = Connect();
    if (!connection) return false;
    std::vector<std::string> names = FtpListFiles(*connection);
    std::sort(names.begin(), names.end(), LessNoCase);
    return std::binary_search(names.begin(), names.end(), name, LessNoCase);
}

}  // namespace FTPWininet
