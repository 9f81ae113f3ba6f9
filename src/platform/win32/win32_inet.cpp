#include "platform/win32/win32_inet.h"

#include <cstring>

#include "platform/win32/windows_api.h"

#include <wininet.h>

namespace platform::win32 {
namespace {

constexpr char Agent[] = "Vardelune.exe";

// The library's own limits (a minute per attempt, several attempts) would
// hold the game for minutes on a server that does not answer: a connection
// and each reply of the server get 3 s, a transfer of the small files the
// game exchanges 15 s.
constexpr DWORD ControlTimeoutMs = 3000;
constexpr DWORD DataTimeoutMs = 15000;

void SetOption(HINTERNET internet, DWORD option, DWORD value) {
    InternetSetOptionA(internet, option, &value, sizeof value);
}

void LimitWaits(HINTERNET internet) {
    SetOption(internet, INTERNET_OPTION_CONNECT_TIMEOUT, ControlTimeoutMs);
    SetOption(internet, INTERNET_OPTION_CONNECT_RETRIES, 1);
    SetOption(internet, INTERNET_OPTION_SEND_TIMEOUT, ControlTimeoutMs);
    SetOption(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, ControlTimeoutMs);
    SetOption(internet, INTERNET_OPTION_DATA_SEND_TIMEOUT, DataTimeoutMs);
    SetOption(internet, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, DataTimeoutMs);
}

bool HasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 32 || c == 127) return true;
    return false;
}

// A plain name in the login directory: no path, and nothing the control
// connection would take for the end of a command.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && !HasControlCharacter(name);
}

class WinInetConnection : public FtpConnection {
public:
    WinInetConnection(HINTERNET internet, HINTERNET connection) : internet_(internet), connection_(connection) {}
    ~WinInetConnection() override {
        InternetCloseHandle(connection_);
        InternetCloseHandle(internet_);
    }

    bool PutFile(const std::string& localPath, const std::string& remoteName) override {
        return IsPlainName(remoteName) &&
               FtpPutFileA(connection_, localPath.c_str(), remoteName.c_str(), FTP_TRANSFER_TYPE_BINARY, 0) != 0;
    }

    bool GetFile(const std::string& remoteName, const std::string& localPath) override {
        return IsPlainName(remoteName) && FtpGetFileA(connection_, remoteName.c_str(), localPath.c_str(), FALSE,
                                                      FILE_ATTRIBUTE_NORMAL, FTP_TRANSFER_TYPE_BINARY, 0) != 0;
    }

    bool ListNames(std::vector<std::string>& names) override {
        names.clear();
        WIN32_FIND_DATAA entry{};
        // Never a listing from the cache: the exchange polls it for changes.
        SetLastError(ERROR_SUCCESS);
        HINTERNET find = FtpFindFirstFileA(connection_, "*.*", &entry, INTERNET_FLAG_RELOAD, 0);
        // An empty directory: Windows says no more files, Wine's WinINet gives no error code.
        if (find == nullptr) return GetLastError() == ERROR_NO_MORE_FILES || GetLastError() == ERROR_SUCCESS;
        for (bool more = true; more; more = InternetFindNextFileA(find, &entry) != 0)
            names.emplace_back(entry.cFileName, strnlen(entry.cFileName, sizeof entry.cFileName));
        bool complete = GetLastError() == ERROR_NO_MORE_FILES;  // not cut off by a failure
        InternetCloseHandle(find);
        if (!complete) names.clear();
        return complete;
    }

private:
    HINTERNET internet_;
    HINTERNET connection_;
};

}  // namespace

std::unique_ptr<FtpConnection> Win32Inet::Connect(const FtpServer& server) {
    // A line break in the account would split the login commands.
    if (server.host.empty() || HasControlCharacter(server.user) || HasControlCharacter(server.password)) return nullptr;
    failure_ = server.tls ? "no secure FTP connection to " + server.host + " (this build has no FTP over TLS)" : "";
    if (server.tls) return nullptr;  // never the password in plain instead
    HINTERNET internet = InternetOpenA(Agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (internet == nullptr) return nullptr;
    LimitWaits(internet);
    // An empty user name logs in anonymously, as the library does with none.
    const char* user = server.user.empty() ? nullptr : server.user.c_str();
    const char* password = server.user.empty() ? nullptr : server.password.c_str();
    HINTERNET connection = InternetConnectA(internet, server.host.c_str(), server.port, user, password,
                                            INTERNET_SERVICE_FTP, server.passive ? INTERNET_FLAG_PASSIVE : 0, 0);
    if (connection == nullptr) {
        InternetCloseHandle(internet);
        return nullptr;
    }
    return std::make_unique<WinInetConnection>(internet, connection);
}

}  // namespace platform::win32
