// vsftpd serving FTP on 127.0.0.1 for the tests: a local account made for
// the run (vsftpd logs in system accounts only) with a fresh password, a
// config file of its own and a log of the protocol. By default over TLS: a
// test CA and a server certificate for "localhost" made with openssl, TLS
// forced on the login and on every data connection (session reuse demanded,
// as stock). Options give plain FTP, a limit of sessions per address and an
// idle timeout.
// The account, the files and the server go with the object. Needs root
// (NeedsRoot() says it is missing); Problem() says why it did not start.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/ftp_server.h"
#include "support/run_command.h"

namespace tls_test {

namespace fs = std::filesystem;
using command_test::Run;

inline constexpr const char* Vsftpd = "/usr/sbin/vsftpd";

// A CA of its own; Issue() makes a server key and certificate signed by it.
class TestCa {
public:
    TestCa(fs::path directory, const std::string& name) : dir_(std::move(directory)), name_(name) {
        const auto made =
            Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=Vardelune test CA " + name, "-keyout", Key().string(), "-out", Certificate().string()});
        if (!made.Ok()) problem_ = "openssl could not make a CA: " + made.output;
    }
    const std::string& Problem() const { return problem_; }
    fs::path Certificate() const { return dir_ / (name_ + "-ca.pem"); }

    // A key and certificate for `dnsName` at `key` and `certificate`; false on failure.
    bool Issue(const std::string& dnsName, const fs::path& key, const fs::path& certificate) const {
        const fs::path request = dir_ / (name_ + "-server.csr"), extensions = dir_ / (name_ + "-ext.cnf");
        std::ofstream(extensions) << "subjectAltName=DNS:" << dnsName << "\n";
        return Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + dnsName, "-keyout",
                    key.string(), "-out", request.string()})
                   .Ok() &&
               Run({"openssl", "x509", "-req", "-in", request.string(), "-CA", Certificate().string(), "-CAkey",
                    Key().string(), "-CAcreateserial", "-days", "2", "-extfile", extensions.string(), "-out",
                    certificate.string()})
                   .Ok();
    }

private:
    fs::path Key() const { return dir_ / (name_ + "-ca.key"); }
    fs::path dir_;
    std::string name_;
    std::string problem_;
};

// The account tools lock the user database: a run of tests beside this one
// may hold it for a moment.
inline command_test::Result Retried(const std::vector<std::string>& arguments, const std::string& input = "") {
    command_test::Result result;
    for (int attempt = 0; attempt < 50 && !(result = Run(arguments, input)).Ok(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return result;
}

// A connection to `port` on the loopback whose reads give up after 5 s;
// -1 when none is taken.
inline int ConnectLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval patience{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

inline bool Accepts(uint16_t port) {
    const int fd = ConnectLoopback(port);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

// vsftpd on `config`, our own child, once it takes connections on `port`;
// -1 when it ended first (the port was taken meanwhile) or did not listen within 10 s.
inline pid_t StartVsftpd(const fs::path& config, uint16_t port) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        ftp_test::EndWithParent(parent);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(Vsftpd, Vsftpd, config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline;) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        if (Accepts(port)) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

struct VsftpdOptions {
    bool tls = true;
    int maxPerIp = 0;              // sessions from one address at once; 0: no limit
    int idleSessionTimeout = 300;  // seconds before an idle session is dropped
};

class VsftpdServer {
public:
    // The name the server's certificate is made out to.
    static constexpr const char* HostName = "localhost";

    explicit VsftpdServer(VsftpdOptions options = {}) : options_(options) {
        if (geteuid() != 0) {
            needsRoot_ = true;
            problem_ = "vsftpd logs in system accounts only: the test needs root to make one";
            return;
        }
        if (access(Vsftpd, X_OK) != 0) {
            problem_ = std::string(Vsftpd) + " is missing (scripts/install-deps.sh --tests installs it)";
            return;
        }
        std::random_device random;
        const std::string tag = std::to_string(random() % 100000000);
        do root_ = fs::temp_directory_path() / ("vardelune-vsftpd-" + std::to_string(random()));
        while (!fs::create_directory(root_));
        // The account must reach its home; the keys stay root's.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directory(root_ / "tls");
        fs::permissions(root_ / "tls", fs::perms::owner_all);
        fs::create_directory(root_ / "empty");
        fs::permissions(root_ / "empty", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directory(Home());
        ca_ = std::make_unique<TestCa>(root_ / "tls", "own");
        other_ = std::make_unique<TestCa>(root_ / "tls", "other");
        if (!ca_->Problem().empty() || !other_->Problem().empty()) {
            problem_ = ca_->Problem() + other_->Problem();
            return;
        }
        if (!ca_->Issue(HostName, root_ / "tls" / "server.key", root_ / "tls" / "server.pem")) {
            problem_ = "openssl could not make the server's certificate";
            return;
        }
        password_ = "pw-" + std::to_string(random()) + std::to_string(random());
        user_ = "vdlftp" + tag;
        // pam_shells in vsftpd's PAM service wants a shell listed in /etc/shells.
        const auto added =
            Retried({"useradd", "--no-create-home", "--home-dir", Home().string(), "--shell", "/bin/sh", user_});
        if (!added.Ok()) {
            problem_ = "useradd failed: " + added.output;
            user_.clear();
            return;
        }
        const auto passwordSet = Retried({"chpasswd"}, user_ + ":" + password_ + "\n");
        const auto owned = Run({"chown", user_, Home().string()});
        if (!passwordSet.Ok() || !owned.Ok()) {
            problem_ = "the test account could not be set up: " + passwordSet.output + owned.output;
            return;
        }
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) Start();
        if (port_ == 0) problem_ = "vsftpd did not start: " + Log();
    }
    ~VsftpdServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!user_.empty()) {
            // The sessions of a stopped server end with their connections; the account goes once they have.
            Retried({"userdel", user_});
        }
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    // Empty when the server runs.
    const std::string& Problem() const { return problem_; }
    bool NeedsRoot() const { return needsRoot_; }
    uint16_t Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    fs::path Home() const { return root_ / "home"; }
    // The CA that signed the server's certificate, and one that did not.
    fs::path CaFile() const { return ca_->Certificate(); }
    fs::path OtherCaFile() const { return other_->Certificate(); }

    void Put(const std::string& name, const std::string& bytes) const {
        ftp_test::WriteWhole(Home() / name, bytes);
        Run({"chown", user_, (Home() / name).string()});
    }
    std::string Contents(const std::string& name) const { return ftp_test::ReadWhole(Home() / name); }
    std::vector<std::string> Names() const { return ftp_test::NamesIn(Home()); }
    // The protocol log: every command and reply, with the password itself
    // written as "<password>" by vsftpd.
    std::string Log() const {
        std::ifstream file(root_ / "vsftpd.log");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // The commands the server got, in order, without the log's prefix.
    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        std::ifstream log(root_ / "vsftpd.log");
        const std::string marker = "FTP command: Client \"127.0.0.1\", \"";
        for (std::string line; std::getline(log, line);) {
            const std::size_t at = line.find(marker);
            if (at != std::string::npos && line.ends_with('"'))
                commands.push_back(line.substr(at + marker.size(), line.size() - at - marker.size() - 1));
        }
        return commands;
    }

private:
    void Start() {
        const uint16_t port = ftp_test::UnusedPort();
        const fs::path config = root_ / "vsftpd.conf";
        const std::string tls =
            "ssl_enable=YES\nssl_ciphers=HIGH\nrsa_cert_file=" + (root_ / "tls" / "server.pem").string() +
            "\nrsa_private_key_file=" + (root_ / "tls" / "server.key").string() +
            "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=YES\n";
        // background=NO: the listener stays in the foreground, our own child.
        std::ofstream(config) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
                              << "\nbackground=NO\n"
                                 "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
                                 "pam_service_name=vsftpd\nuserlist_enable=NO\n"
                                 "secure_chroot_dir="
                              << (root_ / "empty").string()
                              << "\n"
                                 // A container may forbid what these sandboxes need.
                                 "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                              << (options_.tls ? tls : "") << "max_per_ip=" << options_.maxPerIp
                              << "\nidle_session_timeout=" << options_.idleSessionTimeout
                              << "\n"
                                 "xferlog_enable=YES\nlog_ftp_protocol=YES\nvsftpd_log_file="
                              << (root_ / "vsftpd.log").string() << "\n";
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        pid_ = StartVsftpd(config, port);
        if (pid_ > 0) port_ = port;
    }

    VsftpdOptions options_;
    fs::path root_;
    std::unique_ptr<TestCa> ca_, other_;
    std::string user_, password_, problem_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool needsRoot_ = false;
};

}  // namespace tls_test
