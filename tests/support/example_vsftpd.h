// vsftpd started from the hosting example that the server package ships
// (packaging/examples), changed only where a run on a shared machine must:
// the port (a free one, on 127.0.0.1), the folder of the tables (a private
// temporary one), names of its own for the account and the PAM service file
// (so that runs side by side do not meet), its own log file, and with TLS
// the example's TLS lines uncommented, pointing at a test CA's certificate;
// and the commands and replies logged when asked.
//
// The account is made as the README says: a system account with the shell
// /usr/sbin/nologin, a cheaply hashed password and a home owned by root, its
// table's folder owned by it.
// The account, the PAM file, the files and the server go with the object.
// Needs root (NeedsRoot() says it is missing); Problem() says why it did not
// start.
#pragma once

#include <pwd.h>

#include <cstdio>

#include <fstream>
#include <map>
#include <sstream>

#include "support/vsftpd_server.h"

namespace hosting_test {

namespace fs = std::filesystem;
using command_test::Run;
using tls_test::Retried;

inline std::string ReadText(const fs::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The example configuration with `settings` put in place of the lines of
// the same keys (commented ones included when `uncommented` names their
// key), and those not in it added at the end.
inline std::string EditedConfig(const std::string& example, std::map<std::string, std::string> settings,
                                const std::vector<std::string>& uncommented) {
    std::istringstream lines(example);
    std::string edited;
    for (std::string line; std::getline(lines, line);) {
        std::string bare = line;
        if (bare.starts_with('#')) {
            const std::string key = bare.substr(1, bare.find('=') == std::string::npos ? 0 : bare.find('=') - 1);
            if (std::find(uncommented.begin(), uncommented.end(), key) != uncommented.end()) bare.erase(0, 1);
        }
        const std::size_t equals = bare.find('=');
        if (!bare.starts_with('#') && equals != std::string::npos) {
            const auto setting = settings.find(bare.substr(0, equals));
            if (setting != settings.end()) {
                bare = setting->first + "=" + setting->second;
                settings.erase(setting);
            }
        }
        edited += bare + "\n";
    }
    for (const auto& [key, value] : settings) edited += key + "=" + value + "\n";
    return edited;
}

class ExampleVsftpd {
public:
    struct Options {
        bool tls = false;
        // Every command and reply in the log as well (vsftpd's
        // log_ftp_protocol), which costs the server time under load.
        bool protocolLog = true;
        // Settings of the example to try otherwise.
        std::map<std::string, std::string> changes;
        // How chpasswd hashes the account's password: as the README has it
        // unless told otherwise (none: the system's default).
        std::vector<std::string> hashing = {"-c", "YESCRYPT", "-s", "1"};
    };

    ExampleVsftpd(const fs::path& examples, const Options& options) {
        if (geteuid() != 0) {
            needsRoot_ = true;
            problem_ = "vsftpd logs in system accounts only: the test needs root to make one";
            return;
        }
        if (access(tls_test::Vsftpd, X_OK) != 0) {
            problem_ = std::string(tls_test::Vsftpd) + " is missing (scripts/install-deps.sh --tests installs it)";
            return;
        }
        std::random_device random;
        const std::string tag = std::to_string(getpid()) + "x" + std::to_string(random() % 100000);
        root_ = ftp_test::NewTempDirectory("vardelune-hosting-");
        const auto reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
        for (const fs::path& folder : {root_, Home(), root_ / "srv", root_ / "tls", root_ / "empty"}) {
            fs::create_directories(folder);
            fs::permissions(folder, reachable);
        }
        fs::permissions(root_ / "tls", fs::perms::owner_all);
        user_ = "vdlhost" + tag;
        password_ = "pw-" + std::to_string(random()) + std::to_string(random());
        const auto added = Retried({"useradd", "--system", "--no-create-home", "--home-dir", Home().string(), "--shell",
                                    "/usr/sbin/nologin", user_});
        if (!added.Ok()) {
            problem_ = "useradd failed: " + added.output;
            user_.clear();
            return;
        }
        std::vector<std::string> chpasswd = {"chpasswd"};
        chpasswd.insert(chpasswd.end(), options.hashing.begin(), options.hashing.end());
        const auto passwordSet = Retried(chpasswd, user_ + ":" + password_ + "\n");
        fs::create_directory(Table());
        const auto owned = Run({"chown", user_ + ":", Table().string()});
        if (!passwordSet.Ok() || !owned.Ok()) {
            problem_ = "the account could not be set up: " + passwordSet.output + owned.output;
            return;
        }
        pamService_ = "vardelune-ftp-test-" + tag;
        fs::copy_file(examples / "vardelune-ftp.pam", PamFile());

        std::map<std::string, std::string> settings = {
            {"local_root", (root_ / "srv").string() + "/$USER"},
            {"pam_service_name", pamService_},
            {"listen_address", "127.0.0.1"},
            {"secure_chroot_dir", (root_ / "empty").string()},
            {"vsftpd_log_file", (root_ / "vsftpd.log").string()},
            {"log_ftp_protocol", options.protocolLog ? "YES" : "NO"},
        };
        for (const auto& [key, value] : options.changes) settings[key] = value;
        std::vector<std::string> uncommented;
        if (options.tls) {
            ca_ = std::make_unique<tls_test::TestCa>(root_ / "tls", "own");
            if (!ca_->Problem().empty() || !ca_->Issue(tls_test::VsftpdServer::HostName, root_ / "tls" / "server.key",
                                                       root_ / "tls" / "server.pem")) {
                problem_ = "openssl could not make the test CA and certificate: " + ca_->Problem();
                return;
            }
            settings["rsa_cert_file"] = (root_ / "tls" / "server.pem").string();
            settings["rsa_private_key_file"] = (root_ / "tls" / "server.key").string();
            uncommented = {
                "ssl_enable",           "rsa_cert_file",     "rsa_private_key_file", "force_local_logins_ssl",
                "force_local_data_ssl", "require_ssl_reuse", "ssl_ciphers"};
        }
        const std::string example = ReadText(examples / "vsftpd.conf");
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
            const uint16_t port = ftp_test::UnusedPort();
            settings["listen_port"] = std::to_string(port);
            config_ = EditedConfig(example, settings, uncommented);
            Start(port);
        }
        if (port_ == 0) {
            problem_ = "vsftpd did not start: " + Log();
            return;
        }
        // A container may forbid what vsftpd's own per-session sandboxes
        // need: then a session ends at once with "500 OOPS". The run goes on
        // without them, and says so.
        if (options.tls || LoginReply().find("OOPS") == std::string::npos) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        port_ = 0;
        for (const char* sandbox : {"seccomp_sandbox", "isolate", "isolate_network"}) settings[sandbox] = "NO";
        config_ = EditedConfig(example, settings, uncommented);
        Start(ftp_test::UnusedPort());
        if (port_ == 0) problem_ = "vsftpd did not start: " + Log();
        relaxed_ = "vsftpd's own sandboxes are off: this machine does not let a session set them up";
        std::fprintf(stderr, "%s\n", relaxed_.c_str());
    }
    ~ExampleVsftpd() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!pamService_.empty()) fs::remove(PamFile(), ignored);
        // The sessions of a stopped server end with their connections; the account goes once they have.
        if (!user_.empty()) Retried({"userdel", user_});
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    ExampleVsftpd(const ExampleVsftpd&) = delete;
    ExampleVsftpd& operator=(const ExampleVsftpd&) = delete;

    // Empty when the server runs.
    const std::string& Problem() const { return problem_; }
    bool NeedsRoot() const { return needsRoot_; }
    uint16_t Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    // The account's home, owned by root, and its table's folder, the FTP root.
    fs::path Home() const { return root_ / "home"; }
    fs::path Table() const { return root_ / "srv" / user_; }
    fs::path Root() const { return root_; }
    fs::path CaFile() const { return ca_ ? ca_->Certificate() : fs::path(); }
    // The configuration it runs with, and why it differs from the example
    // beyond the port, folder and names (empty when it does not).
    const std::string& Config() const { return config_; }
    const std::string& Relaxed() const { return relaxed_; }

    // A file of the table's folder, owned by the account as if uploaded.
    void Put(const std::string& name, const std::string& bytes) const {
        ftp_test::WriteWhole(Table() / name, bytes);
        Run({"chown", user_ + ":", (Table() / name).string()});
    }
    std::string Log() const { return ReadText(root_ / "vsftpd.log"); }
    // The replies the server sent, in order, without the log's prefix.
    std::vector<std::string> Replies() const {
        std::vector<std::string> replies;
        std::istringstream log(Log());
        const std::string marker = "FTP response: Client \"127.0.0.1\", \"";
        for (std::string line; std::getline(log, line);) {
            const std::size_t at = line.find(marker);
            if (at != std::string::npos && line.ends_with('"'))
                replies.push_back(line.substr(at + marker.size(), line.size() - at - marker.size() - 1));
        }
        return replies;
    }

private:
    fs::path PamFile() const { return fs::path("/etc/pam.d") / pamService_; }

    // What the server answers a login of the account, greeting included.
    std::string LoginReply() const {
        const int fd = tls_test::ConnectLoopback(port_);
        std::string replies;
        if (fd < 0) return replies;
        const std::string login = "USER " + user_ + "\r\nPASS " + password_ + "\r\nQUIT\r\n";
        (void)!write(fd, login.data(), login.size());
        char buffer[1024];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            replies.append(buffer, static_cast<size_t>(got));
        close(fd);
        return replies;
    }

    void Start(uint16_t port) {
        const fs::path config = root_ / "vsftpd.conf";
        { std::ofstream(config) << config_; }
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        pid_ = tls_test::StartVsftpd(config, port);
        if (pid_ > 0) port_ = port;
    }

    fs::path root_;
    std::unique_ptr<tls_test::TestCa> ca_;
    std::string user_, password_, pamService_, config_, problem_, relaxed_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool needsRoot_ = false;
};

}  // namespace hosting_test
