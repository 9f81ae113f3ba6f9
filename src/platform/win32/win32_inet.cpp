#include "platform/win32/win32_inet.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "platform/win32/quit_signal.h"
#include "platform/win32/win32_files.h"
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

// Each wait is also cut to what is left of the connection's deadline.
// WinINet gives no hold on the data connection it accepts in active mode:
// its peer cannot be checked here, unlike on libcurl.
void LimitWaits(HINTERNET internet, FtpDeadline deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD leftMs = static_cast<DWORD>(std::max<long long>(left.count(), 1));
    SetOption(internet, INTERNET_OPTION_CONNECT_TIMEOUT, std::min(ControlTimeoutMs, leftMs));
    SetOption(internet, INTERNET_OPTION_CONNECT_RETRIES, 1);
    SetOption(internet, INTERNET_OPTION_SEND_TIMEOUT, std::min(ControlTimeoutMs, leftMs));
    SetOption(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, std::min(ControlTimeoutMs, leftMs));
    SetOption(internet, INTERNET_OPTION_DATA_SEND_TIMEOUT, std::min(DataTimeoutMs, leftMs));
    SetOption(internet, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, std::min(DataTimeoutMs, leftMs));
}

bool Expired(FtpDeadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

// A new file beside `path` that takes its place once complete and on disk,
// so a failed download leaves the old file as it was; removed when never placed.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& path) : path_(path), file_(CreateTempBeside(path, false, temp_)) {}
    ~ReplacingFile() {
        if (file_ == INVALID_HANDLE_VALUE) return;
        CloseHandle(file_);
        DeleteFileA(temp_.c_str());
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    bool Write(std::string_view bytes) { return WriteAll(file_, bytes); }
    bool Place() {
        const bool flushed = FlushFileBuffers(file_) != 0;
        const bool closed = CloseHandle(file_) != 0;
        file_ = INVALID_HANDLE_VALUE;
        const bool moved =
            flushed && closed &&
            MoveFileExA(temp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (!moved) DeleteFileA(temp_.c_str());
        return moved;
    }

private:
    std::string path_;
    std::string temp_;
    HANDLE file_;
};

class WinInetConnection : public FtpConnection {
public:
    WinInetConnection(HINTERNET internet, HINTERNET connection, FtpDeadline deadline)
        : internet_(internet), connection_(connection), deadline_(deadline) {}
    ~WinInetConnection() override {
        InternetCloseHandle(connection_);
        InternetCloseHandle(internet_);
    }

    bool PutFile(const std::string& localPath, const std::string& remoteName) override {
        ThrowIfQuitRequested();
        bool stored = !Expired(deadline_) &&
                      FtpPutFileA(connection_, localPath.c_str(), remoteName.c_str(), FTP_TRANSFER_TYPE_BINARY, 0) != 0;
        ThrowIfQuitRequested();
        return stored;  // a file stored is stored, even when the deadline passed meanwhile
    }

    // Read piece by piece, so the cap, the deadline and a quit are heeded as the data comes.
    FtpGet GetFile(const std::string& remoteName, const std::string& localPath, std::size_t maxBytes) override {
        ThrowIfQuitRequested();
        if (Expired(deadline_)) return FtpGet::Failed;
        HINTERNET remote = FtpOpenFileA(connection_, remoteName.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        if (remote == nullptr) return FtpGet::Failed;
        // Closed however the receipt ends, a quit thrown in it included.
        struct Closed {
            HINTERNET handle;
            ~Closed() { InternetCloseHandle(handle); }
        } const closed{remote};
        const FtpGet result = Receive(remote, localPath, maxBytes);
        ThrowIfQuitRequested();
        return result;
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

    void SetDeadline(FtpDeadline deadline) override {
        deadline_ = deadline;
        LimitWaits(internet_, deadline);
        LimitWaits(connection_, deadline);
    }

private:
    FtpGet Receive(HINTERNET remote, const std::string& localPath, std::size_t maxBytes) {
        ReplacingFile file(localPath);
        if (!file.IsOpen()) return FtpGet::Failed;
        std::size_t received = 0;
        char buffer[4096];
        for (;;) {
            ThrowIfQuitRequested();
            if (Expired(deadline_)) return FtpGet::Failed;
            DWORD got = 0;
            if (InternetReadFile(remote, buffer, sizeof buffer, &got) == 0) return FtpGet::Failed;
            if (got == 0) break;
            if (got > maxBytes - received) return FtpGet::TooLarge;
            received += got;
            if (!file.Write(std::string_view(buffer, got))) return FtpGet::Failed;
        }
        return file.Place() ? FtpGet::Done : FtpGet::Failed;
    }

    HINTERNET internet_;
    HINTERNET connection_;
    FtpDeadline deadline_;
};

// Why the server refused the login just tried, when it takes none without TLS.
std::string TlsDemanded(const std::string& host) {
    if (GetLastError() != ERROR_INTERNET_EXTENDED_ERROR) return {};
    DWORD code = 0;
    char reply[512] = {};
    DWORD length = sizeof reply;
    if (InternetGetLastResponseInfoA(&code, reply, &length) == 0 ||
        !RefusalAsksForTls(std::string_view(reply, std::min<DWORD>(length, sizeof reply))))
        return {};
    return host + " takes no login without TLS, which this build does not have";
}

}  // namespace

std::unique_ptr<FtpConnection> Win32Inet::Connect(const FtpServer& server, FtpDeadline deadline) {
    // A line break in the account would split the login commands.
    if (server.host.empty() || text::HasControlCharacter(server.user) || text::HasControlCharacter(server.password))
        return nullptr;
    failure_ = server.tls ? "no secure FTP connection to " + server.host + " (this build has no FTP over TLS)" : "";
    if (server.tls) return nullptr;  // never the password in plain instead
    HINTERNET internet = InternetOpenA(Agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (internet == nullptr) return nullptr;
    LimitWaits(internet, deadline);
    // An empty user name logs in anonymously, as the library does with none.
    const char* user = server.user.empty() ? nullptr : server.user.c_str();
    const char* password = server.user.empty() ? nullptr : server.password.c_str();
    HINTERNET connection = InternetConnectA(internet, server.host.c_str(), server.port, user, password,
                                            INTERNET_SERVICE_FTP, server.passive ? INTERNET_FLAG_PASSIVE : 0, 0);
    if (connection == nullptr) failure_ = TlsDemanded(server.host);
    if (connection == nullptr || Expired(deadline)) {
        if (connection != nullptr) InternetCloseHandle(connection);
        InternetCloseHandle(internet);
        ThrowIfQuitRequested();
        return nullptr;
    }
    return std::make_unique<WinInetConnection>(internet, connection, deadline);
}

}  // namespace platform::win32
