// A program run in a pseudo-terminal: started from a copy in a fresh
// temporary directory (so the files it keeps beside itself land there), its
// output read with deadlines, keys written to it, the window resized, and
// the child always reaped: a session that ends early kills it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace pty_test {

// Seconds on the monotonic clock.
inline double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline // Times all the process's threads have given up the processor to wait: its wakes.
double Wakes(pid_t pid) {
    double total = 0;
    std::error_code failure;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failure)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) total += std::stod(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

class PtyProcess {
public:
    // Runs `binary` with TERM=xterm-256color and LANG=C.UTF-8 on a terminal
    // of `cols` x `rows`, with `files` (path below its directory, content) there first, and
    // the FTP client module it loads from beside itself unless `withoutFtpClient`.
    // Check Started() before anything else.
    PtyProcess(const std::string& binary, int cols, int rows, const std::map<std::string, std::string>& files = {},
               bool withoutFtpClient = false) {
        Start(binary, cols, rows, files, withoutFtpClient);
    }
    // Another copy of the program in the directory of `first`, which must
    // outlive it: two games sharing one folder.
    PtyProcess(const PtyProcess& first, int cols, int rows) : directory_(first.directory_), ownsDirectory_(false) {
        Run(directory_ / first.program_.filename(), cols, rows);
    }

    ~PtyProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        if (master_ >= 0) close(master_);
        if (terminal_ >= 0) close(terminal_);
        if (pidfd_ >= 0) close(pidfd_);
        std::error_code ignored;
        if (ownsDirectory_ && !directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    bool Started() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    pid_t Pid() const { return pid_; }
    // The directory the program runs from.
    const std::filesystem::path& Directory() const { return directory_; }

    // Wait until the program has written something, it has ended or
    // `deadline` (monotonic seconds) has passed; returns what it wrote.
    std::string Read(double deadline) {
        std::string bytes;
        while (bytes.empty() && !Ended()) {
            const double left = deadline - Now();
            if (left <= 0) break;
            // A terminal side closed or read to its end (-1) is left out.
            pollfd fds[2] = {{outputClosed_ ? -1 : master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
            poll(fds, 2, static_cast<int>(left * 1000) + 1);
            Drain(bytes);
            if (fds[1].revents & POLLIN) Reap();
        }
        return bytes;
    }

    // Whether the child has ended and everything it wrote has been read (or,
    // with the terminal held, whether the child has ended).
    bool Ended() const { return reaped_ && (outputClosed_ || terminal_ >= 0); }

    // Keep the program's terminal open after it ends, as the shell that
    // started it does: what the terminal sends after the program gave it
    // back waits there for the shell.
    void HoldTerminal() {
        terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (terminal_ < 0) Fail(std::string("open of the terminal side: ") + std::strerror(errno));
    }

    // With the terminal held, once the program has ended: the bytes left
    // there for the shell, half-typed lines included.
    std::string LeftForTheShell() {
        termios raw{};
        tcgetattr(terminal_, &raw);
        cfmakeraw(&raw);  // the half-typed line becomes readable
        tcsetattr(terminal_, TCSANOW, &raw);
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = read(terminal_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }

    void Write(std::string_view bytes) {
        while (!bytes.empty() && master_ >= 0) {
            const ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd out{master_, POLLOUT, 0};
                poll(&out, 1, 100);
                continue;
            }
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Set the window size; the kernel signals SIGWINCH to the program.
    void Resize(int cols, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(cols);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    void Signal(int signal) { kill(pid_, signal); }

    // Close the terminal side, as when its window is closed: a hang-up.
    void HangUp() {
        close(master_);
        master_ = -1;
        outputClosed_ = true;
    }

    // The wait status once the child has ended (Read until Ended()).
    int Status() const { return status_; }
    // The most memory the child ever had in use, once it has ended: its peak
    // resident set in KiB.
    long PeakMemoryKiB() const { return usage_.ru_maxrss; }

private:
    void Start(const std::string& binary, int cols, int rows, const std::map<std::string, std::string>& files,
               bool withoutFtpClient) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vardelune-pty-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return Fail(std::string("mkdtemp: ") + std::strerror(errno));
        directory_ = pattern;
        std::error_code failure;
        const std::filesystem::path copy = directory_ / std::filesystem::path(binary).filename();
        std::filesystem::copy_file(binary, copy, failure);
        if (failure) return Fail("copy of " + binary + ": " + failure.message());
        const std::filesystem::path module = std::filesystem::path(binary).parent_path() / "vardelune-ftp.so";
        if (!withoutFtpClient && std::filesystem::exists(module))
            std::filesystem::copy_file(module, directory_ / module.filename(), failure);
        if (failure) return Fail("copy of " + module.string() + ": " + failure.message());
        for (const auto& [name, content] : files) {  // readable by their owner only, as a settings file must be
            std::filesystem::create_directories((directory_ / name).parent_path());
            std::ofstream(directory_ / name, std::ios::binary) << content;
            std::filesystem::permissions(directory_ / name,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        Run(copy, cols, rows);
    }

    void Run(const std::filesystem::path& copy, int cols, int rows) {
        program_ = copy;
        winsize size{};
        size.ws_col = static_cast<unsigned short>(cols);
        size.ws_row = static_cast<unsigned short>(rows);
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) return Fail(std::string("forkpty: ") + std::strerror(errno));
        if (pid_ == 0) {
            const std::string home = directory_.string();
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            execl(copy.c_str(), copy.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));  // readable once the child ends
        if (pidfd_ < 0) Fail(std::string("pidfd_open: ") + std::strerror(errno));
    }

    void Fail(std::string what) { error_ = std::move(what); }

    void Drain(std::string& bytes) {
        if (master_ < 0) return;
        char buffer[65536];
        while (true) {
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EIO: the child and everything else holding the terminal are gone.
            if (n == 0 || (n < 0 && errno == EIO)) outputClosed_ = true;
            return;
        }
    }

    void Reap() {
        if (!reaped_ && wait4(pid_, &status_, WNOHANG, &usage_) == pid_) reaped_ = true;
    }

    std::filesystem::path directory_;
    bool ownsDirectory_ = true;
    std::filesystem::path program_;
    std::string error_;
    pid_t pid_ = -1;
    int master_ = -1;
    int terminal_ = -1;  // the terminal side, when held
    int pidfd_ = -1;
    int status_ = 0;
    rusage usage_{};
    bool reaped_ = false;
    bool outputClosed_ = false;
};

}  // namespace pty_test
