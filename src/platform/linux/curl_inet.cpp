#include "platform/linux/curl_inet.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/posix/posix_files.h"
#include "platform/quit.h"
#include "platform/text.h"

namespace platform::linux_os {
namespace {

// A listing larger than this is no directory the game uses: the transfer stops.
constexpr std::size_t MaxListingBytes = 1 << 20;

// libcurl is set up once for the life of the program.
bool CurlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// A host name or address that cannot change the meaning of the URL it goes in.
bool IsPlainHost(std::string_view host) {
    return !host.empty() && !text::HasControlCharacter(host) &&
           host.find_first_of(" /\\?#@[]") == std::string_view::npos;
}

std::string DirectoryUrl(const FtpServer& server) {
    bool ipv6 = server.host.find(':') != std::string::npos;
    std::string host = ipv6 ? "[" + server.host + "]" : server.host;
    return "ftp://" + host + ":" + std::to_string(server.port) + "/";
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long Milliseconds(milliseconds duration) { return static_cast<long>(duration.count()); }

// How often a waiting command looks at the quit request and the deadline.
constexpr int WaitSliceMs = 50;

// The address of a connected socket's peer in text, an IPv4 address mapped
// into IPv6 written as IPv4; empty when it has none.
std::string PeerAddress(curl_socket_t fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&address)) inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text);
        else inet_ntop(AF_INET6, &address, text, sizeof text);
    }
    return text;
}

// An address in text in the form PeerAddress gives, so two texts of one address compare equal.
std::string CanonicalAddress(const char* text) {
    unsigned char bytes[sizeof(in6_addr)];
    char canonical[INET6_ADDRSTRLEN] = {};
    if (text == nullptr) return {};
    if (inet_pton(AF_INET, text, bytes) == 1) inet_ntop(AF_INET, bytes, canonical, sizeof canonical);
    else if (inet_pton(AF_INET6, text, bytes) == 1) {
        const auto* address = reinterpret_cast<const in6_addr*>(bytes);
        if (IN6_IS_ADDR_V4MAPPED(address)) inet_ntop(AF_INET, &bytes[12], canonical, sizeof canonical);
        else inet_ntop(AF_INET6, bytes, canonical, sizeof canonical);
    }
    return canonical;
}

// The transfer mode of every connection, binary always. Active mode offers a
// data port on the control connection's address; passive mode (EPSV, then
// PASV) has the client connect out, which also works behind a NAT router. TLS
// is explicit FTPS (AUTH TLS, then the login and every transfer protected, or
// nothing at all), always passive: active-mode FTPS hangs in this libcurl. A
// CA file given is the only one trusted. TLS 1.2 at most: after an upload
// this libcurl resumes the data connection's TLS 1.3 session in place of the
// control connection's, which servers that demand session reuse (vsftpd as
// shipped) refuse, and the exchange would need a login more.
void SetTransferMode(CURL* curl, const FtpServer& server) {
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    const bool passive = server.passive || server.tls;
    curl_easy_setopt(curl, CURLOPT_FTPPORT, passive ? static_cast<const char*>(nullptr) : "-");
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    if (!server.tls) return;
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // TLS 1.2 at least and at most (CURL_SSLVERSION_MAX_TLSv1_2 is the version shifted by 16).
    const long tls12 = CURL_SSLVERSION_TLSv1_2;
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, tls12 | (tls12 << 16));
    if (server.caFile.empty()) return;
    curl_easy_setopt(curl, CURLOPT_CAINFO, server.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
}

bool IsTlsFailure(CURLcode code) {
    switch (code) {
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED: return true;
    default: return false;
    }
}

// A data connection that could not be made; over TLS, its handshake failing
// ends in these too (this libcurl then falls back from EPSV to PASV).
bool IsDataConnectionFailure(CURLcode code) {
    switch (code) {
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_RECV_ERROR: return true;
    default: return false;
    }
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The server's last reply line, a bounded part of it, for a refusal's reason.
constexpr std::size_t MaxReplyBytes = 200;
size_t KeepReply(char* bytes, size_t size, size_t count, void* text) {
    auto& reply = *static_cast<std::string*>(text);
    reply.assign(bytes, std::min(size * count, MaxReplyBytes));
    return size * count;
}

size_t NoInput(char*, size_t, size_t, void*) { return 0; }

size_t AppendListing(char* bytes, size_t size, size_t count, void* text) {
    auto& listing = *static_cast<std::string*>(text);
    if (listing.size() + size * count > MaxListingBytes) return 0;  // stops the transfer as failed
    listing.append(bytes, size * count);
    return size * count;
}

// A download into its new file, stopped as soon as it would pass its cap.
struct CappedDownload {
    posix::ReplacingFile& file;
    std::size_t maxBytes;
    std::size_t received = 0;
    bool tooLarge = false;
};

size_t WriteToFile(char* bytes, size_t size, size_t count, void* data) {
    auto& download = *static_cast<CappedDownload*>(data);
    if (size * count > download.maxBytes - download.received) {
        download.tooLarge = true;
        return 0;  // stops the transfer as failed
    }
    download.received += size * count;
    return posix::WriteAll(download.file.Get(), std::string_view(bytes, size * count)) ? size * count : 0;
}

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* fd) {
    for (;;) {
        ssize_t got = read(*static_cast<int*>(fd), buffer, size * count);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return CURL_READFUNC_ABORT;
    }
}

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Multi = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

// One login on one handle; each command reuses its control connection, and
// destroying the handle sends QUIT and closes it. The commands run on a
// multi handle of the connection's own, so that the wait for the server is
// the connection's, in short slices between which the quit request and the
// deadline are looked at.
class CurlFtpConnection : public FtpConnection {
public:
    CurlFtpConnection(Handle handle, const FtpServer& server, const FtpTimeLimits& limits, FtpDeadline deadline,
                      std::function<void()> checkQuit)
        : handle_(std::move(handle)),
          multi_(curl_multi_init(), &curl_multi_cleanup),
          directoryUrl_(DirectoryUrl(server)),
          host_(server.host),
          tls_(server.tls),
          limits_(limits),
          deadline_(deadline),
          checkQuit_(std::move(checkQuit)) {
        CURL* curl = handle_.get();
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, details_);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepReply);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &lastReply_);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, OnSocket);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, OnClose);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
    }

    ~CurlFtpConnection() override {
        // QUIT is still sent, but its answer is not waited for: a slow server
        // would otherwise hold the logout, past the deadline.
        if (control_ != CURL_SOCKET_BAD) shutdown(control_, SHUT_RD);
        handle_.reset();
        multi_.reset();  // closes the connection it holds
    }

    // Logs in (and asks for the working directory) without any transfer, and
    // notes the address the server answers from.
    bool LogIn() {
        if (!multi_ || !Run(Command::LogIn, directoryUrl_, {})) return false;
        char* address = nullptr;
        curl_easy_getinfo(handle_.get(), CURLINFO_PRIMARY_IP, &address);
        serverAddress_ = CanonicalAddress(address);
        return !serverAddress_.empty();
    }
    CURLcode LastResult() const { return lastResult_; }
    // What curl says of the last failure, and the server's last reply line.
    std::string Details() const { return details_[0] != 0 ? details_ : curl_easy_strerror(lastResult_); }
    const std::string& LastReply() const { return lastReply_; }

    bool PutFile(const std::string& localPath, const std::string& remoteName) override {
        std::string url = FileUrl(remoteName);
        // Only a regular file of one name: never through a link planted at
        // the path, never a wait on a pipe.
        const posix::Fd directory = posix::OpenDirectory(posix::ParentOf(localPath));
        if (url.empty() || !directory.IsOpen()) return false;
        const posix::Fd file = posix::OpenRegularAt(directory.Get(), posix::NameOf(localPath), true);
        struct stat info {};
        if (!file.IsOpen() || fstat(file.Get(), &info) != 0) return false;
        int fd = file.Get();
        return Run(Command::Store, url, {.read = ReadFromFile, .data = &fd, .size = info.st_size});
    }

    FtpGet GetFile(const std::string& remoteName, const std::string& localPath, std::size_t maxBytes) override {
        std::string url = FileUrl(remoteName);
        if (url.empty()) return FtpGet::Failed;
        // A new file beside the local one, so that a failed download leaves the old file as it was.
        const posix::Fd directory = posix::OpenDirectory(posix::ParentOf(localPath));
        if (!directory.IsOpen()) return FtpGet::Failed;
        posix::ReplacingFile file(directory.Get(), posix::NameOf(localPath), 0666);
        if (!file.IsOpen()) return FtpGet::Failed;
        CappedDownload download{file, maxBytes};
        bool done = Run(Command::Retrieve, url, {.write = WriteToFile, .data = &download});
        if (download.tooLarge) return FtpGet::TooLarge;
        return done && file.Place() ? FtpGet::Done : FtpGet::Failed;
    }

    bool ListNames(std::vector<std::string>& names) override {
        names.clear();
        std::string listing;
        if (!Run(Command::List, directoryUrl_, {.write = AppendListing, .data = &listing})) return false;
        // One name a line, each line ended by CR LF (or by LF alone).
        for (std::size_t start = 0; start < listing.size();) {
            std::size_t end = listing.find('\n', start);
            if (end == std::string::npos) end = listing.size();
            std::string_view line(listing.data() + start, end - start);
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (!line.empty()) names.emplace_back(line);
            start = end + 1;
        }
        return true;
    }

    void SetDeadline(FtpDeadline deadline) override { deadline_ = deadline; }

    // After a good login over TLS, a data connection that failed or could not be secured.
    std::string FailureToTell() const override {
        if (!tls_ || !(IsTlsFailure(lastResult_) || IsDataConnectionFailure(lastResult_))) return {};
        return "no secure data connection with " + host_ + " (" + Details() + ")";
    }

private:
    enum class Command { LogIn, List, Retrieve, Store };
    struct Transfer {
        curl_write_callback write = Discard;
        curl_read_callback read = NoInput;
        void* data = nullptr;
        curl_off_t size = -1;
    };

    // The control connection is noted, so that the logout can be cut short;
    // a data connection is taken only from the address the server answers
    // from: anyone else who reaches the offered port first is turned away
    // (and the transfer fails).
    static int OnSocket(void* self, curl_socket_t fd, curlsocktype purpose) {
        auto& connection = *static_cast<CurlFtpConnection*>(self);
        if (purpose == CURLSOCKTYPE_IPCXN && connection.control_ == CURL_SOCKET_BAD) connection.control_ = fd;
        if (purpose == CURLSOCKTYPE_ACCEPT && PeerAddress(fd) != connection.serverAddress_) return CURL_SOCKOPT_ERROR;
        return CURL_SOCKOPT_OK;
    }
    static int OnClose(void* self, curl_socket_t fd) {
        auto& connection = *static_cast<CurlFtpConnection*>(self);
        if (fd == connection.control_) connection.control_ = CURL_SOCKET_BAD;
        return close(fd);
    }

    // The URL of a name in the login directory (a plain name: the caller's check).
    std::string FileUrl(const std::string& name) const {
        char* escaped = curl_easy_escape(handle_.get(), name.data(), static_cast<int>(name.size()));
        if (escaped == nullptr) return {};
        std::string url = directoryUrl_ + escaped;
        curl_free(escaped);
        return url;
    }

    // Every option that differs between commands is set each time, since the
    // handle keeps options (and its logged-in connection) from one to the next.
    bool Run(Command command, const std::string& url, Transfer transfer) {
        if (checkQuit_) checkQuit_();
        if (Clock::now() >= deadline_) return false;
        details_[0] = 0;
        lastResult_ = CURLE_OK;
        CURL* curl = handle_.get();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOBODY, static_cast<long>(command == Command::LogIn));
        curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, static_cast<long>(command == Command::List));
        curl_easy_setopt(curl, CURLOPT_UPLOAD, static_cast<long>(command == Command::Store));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, transfer.write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, transfer.data);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, transfer.read);
        curl_easy_setopt(curl, CURLOPT_READDATA, transfer.data);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, transfer.size);
        // The deadline is kept by Perform, which ends a command within one wait slice of it.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(limits_.connect));
        curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, Milliseconds(limits_.accept));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, Milliseconds(limits_.command));
        return Perform();
    }

    // The command, until it is done, the deadline passes or the user quits;
    // a command cut short drops the connection.
    bool Perform() {
        CURLM* multi = multi_.get();
        if (curl_multi_add_handle(multi, handle_.get()) != CURLM_OK) return false;
        struct Added {
            CURLM* multi;
            CURL* curl;
            ~Added() { curl_multi_remove_handle(multi, curl); }
        } added{multi, handle_.get()};
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued))
                if (message->msg == CURLMSG_DONE) return (lastResult_ = message->data.result) == CURLE_OK;
            if (Clock::now() >= deadline_) return false;
            if (checkQuit_) checkQuit_();
            if (curl_multi_poll(multi, nullptr, 0, WaitSliceMs, nullptr) != CURLM_OK) return false;
        }
    }

    Handle handle_;
    Multi multi_;
    std::string directoryUrl_;
    std::string host_;
    bool tls_;
    FtpTimeLimits limits_;
    FtpDeadline deadline_;
    std::function<void()> checkQuit_;
    std::string serverAddress_;  // where data connections must come from
    curl_socket_t control_ = CURL_SOCKET_BAD;
    CURLcode lastResult_ = CURLE_OK;
    char details_[CURL_ERROR_SIZE] = "";
    std::string lastReply_;
};

}  // namespace

CurlInet::CurlInet(FtpTimeLimits limits, std::function<void()> checkQuit)
    : limits_(limits), checkQuit_(std::move(checkQuit)) {}

std::unique_ptr<FtpConnection> CurlInet::Connect(const FtpServer& server, FtpDeadline deadline) {
    failure_.clear();
    if (!IsPlainHost(server.host) || server.port == 0) return nullptr;
    // A line break in the account would split the login commands.
    if (text::HasControlCharacter(server.user) || text::HasControlCharacter(server.password)) return nullptr;
    if (!CurlReady()) return nullptr;
    Handle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) return nullptr;

    // A fresh handle has a connection cache of its own: nothing is shared with
    // another connection. Nothing is ever printed (no verbose mode, no error text).
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // straight to the server, whatever the environment says
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // No user name: curl's anonymous login.
    if (!server.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, server.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, server.password.c_str());  // curl keeps its own copy
    }
    SetTransferMode(curl, server);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(limits_.reply.count()));

    auto connection = std::make_unique<CurlFtpConnection>(std::move(handle), server, limits_, deadline, checkQuit_);
    if (connection->LogIn()) return connection;
    if (server.tls && IsTlsFailure(connection->LastResult()))
        failure_ = "no secure FTP connection to " + server.host + " (" + connection->Details() + ")";
    // A server that takes no login without TLS says so in its refusal.
    if (!server.tls && connection->LastResult() == CURLE_LOGIN_DENIED && RefusalAsksForTls(connection->LastReply()))
        failure_ = server.host + " takes no login without TLS: set Tls=1 in [Ftp]";
    return nullptr;
}

}  // namespace platform::linux_os
