// A real FTP server for the tests: pyftpdlib in a child process on
// 127.0.0.1, with one account of a fresh password, a temporary home directory
// and a log of every command it got; stopped and reaped with the object.
// Its hostile sibling is in hostile_ftp_server.h.
// Also the two kinds of dead server: a port where nothing listens, and a
// listener that never answers.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ftp_test {

namespace fs = std::filesystem;

// A socket on 127.0.0.1 at a port the system picks; -1 on failure.
inline int LoopbackSocket(uint16_t& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A loopback port where nothing listens: connecting is refused at once.
inline uint16_t UnusedPort() {
    uint16_t port = 0;
    int fd = LoopbackSocket(port);
    if (fd >= 0) close(fd);
    return port;
}

// A listener whose connections the system completes but nobody serves: the
// greeting never comes.
class SilentListener {
public:
    SilentListener() : fd_(LoopbackSocket(port_)) {
        if (fd_ >= 0 && listen(fd_, 8) != 0) port_ = 0;
    }
    ~SilentListener() {
        if (fd_ >= 0) close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    uint16_t Port() const { return port_; }

private:
    uint16_t port_ = 0;
    int fd_;
};

// In a child just forked from `parent` (its getpid() taken before the fork):
// the system sends the child SIGTERM when the test process dies without
// running its destructors (a crash, ctest's timeout kill). A parent already
// gone before the request took hold ends the child at once. The signal comes
// when the forking thread ends, so fork from the test's own thread.
inline void EndWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
}

// A test server script run with the system's Python in a child process,
// which prints its port on its own line once it listens; 0 when it does not
// come in time. Ended and reaped with the object.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& arguments) {
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0) return;
        std::vector<char*> argv;
        std::vector<std::string> all = {"python3"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        for (std::string& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            EndWithParent(parent);
            dup2(output[1], STDOUT_FILENO);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(output[1]);
        port_ = ReadPort(output[0]);
        close(output[0]);
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    uint16_t Port() const { return port_; }

private:
    static uint16_t ReadPort(int fd) {
        std::string line;
        using namespace std::chrono;
        auto deadline = steady_clock::now() + seconds(20);
        while (line.find('\n') == std::string::npos) {
            auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
            pollfd wait{fd, POLLIN, 0};
            char buffer[64];
            ssize_t got = 0;
            if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0 ||
                (got = read(fd, buffer, sizeof buffer)) <= 0)
                return 0;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        return static_cast<uint16_t>(std::stoi(line));
    }

    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// A fresh directory under the system's temporary one, removed with the object.
inline fs::path NewTempDirectory(const std::string& prefix) {
    std::random_device random;
    fs::path path;
    do path = fs::temp_directory_path() / (prefix + std::to_string(random()));
    while (!fs::create_directory(path));
    return path;
}

// The files of a server's login directory, as the tests put and read them.
inline void WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}
// The names in a directory, in the order the system lists them.
inline std::vector<std::string> NamesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

class FtpServer {
public:
    static constexpr const char* User = "player";

    // Check Port() != 0 before anything else. `address`: the one to listen on;
    // `options`: those of ftp_server.py (--tls CERT KEY, --plain-data).
    explicit FtpServer(const std::string& address = "127.0.0.1", const std::vector<std::string>& options = {})
        : root_(NewTempDirectory("vardelune-ftp-")) {
        std::random_device random;
        fs::create_directory(Home());
        password_ = "pw-" + std::to_string(random());
        std::vector<std::string> arguments{
            FTP_SERVER_SCRIPT, Home().string(), User, password_, (root_ / "log.txt").string(), address};
        arguments.insert(arguments.end(), options.begin(), options.end());
        process_ = std::make_unique<ServerProcess>(arguments);
    }
    ~FtpServer() {
        process_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    uint16_t Port() const { return process_->Port(); }
    const std::string& Password() const { return password_; }
    // The game's settings section for this server on the loopback and its account.
    std::string SettingsSection() const {
        return "[Ftp]\r\nHost=127.0.0.1:" + std::to_string(Port()) + "\r\nUser=" + User + "\r\nPassword=" + password_ +
               "\r\n";
    }
    // The account's login directory.
    fs::path Home() const { return root_ / "home"; }

    void Put(const std::string& name, const std::string& bytes) const { WriteWhole(Home() / name, bytes); }
    std::string Contents(const std::string& name) const { return ReadWhole(Home() / name); }
    std::vector<std::string> Names() const { return NamesIn(Home()); }

    // Every command the server got, in order, as "NAME argument".
    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        std::ifstream log(root_ / "log.txt");
        for (std::string line; std::getline(log, line);) {
            std::size_t arrow = line.find("] <- ");
            if (arrow != std::string::npos) commands.push_back(line.substr(arrow + 5));
        }
        return commands;
    }
    // How many sessions logged in, and how many were opened at all.
    int Logins() const { return CountLogLines("' logged in."); }
    int Sessions() const { return CountLogLines("FTP session opened"); }

private:
    int CountLogLines(const std::string& text) const {
        std::ifstream log(root_ / "log.txt");
        int count = 0;
        for (std::string line; std::getline(log, line);) count += line.find(text) != std::string::npos;
        return count;
    }

    fs::path root_;
    std::string password_;
    std::unique_ptr<ServerProcess> process_;
};

}  // namespace ftp_test
