// The built program on a pseudo-terminal for the benchmarks: its output
// drained and its device-attributes query answered, and the processor time
// it has used, read from /proc.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "support/pty_process.h"

namespace bench {

using pty_test::Now;

// Seconds all the process's threads have spent on a processor (nanoseconds in schedstat).
double CpuSeconds(pid_t pid) {
    double total = 0;
    std::error_code failure;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failure)) {
        std::ifstream schedstat(task.path() / "schedstat");
        uint64_t nanoseconds = 0;
        if (schedstat >> nanoseconds) total += static_cast<double>(nanoseconds) * 1e-9;
    }
    return total;
}

using pty_test::Wakes;

// User plus system time from /proc/<pid>/stat, in clock ticks: a coarser second opinion.
double StatCpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));  // after the command name
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program on a pseudo-terminal, its output drained and its
// device-attributes query answered.
class Player {
public:
    explicit Player(const std::string& binary = VARDELUNE_BINARY, int cols = 80, int rows = 50,
                    const std::map<std::string, std::string>& files = {})
        : program_(binary, cols, rows, files) {}
    bool Started() const { return program_.Started(); }
    const std::string& Error() const { return program_.Error(); }
    pid_t Pid() const { return program_.Pid(); }
    bool Ended() const { return program_.Ended(); }
    int Status() const { return program_.Status(); }
    void Send(std::string_view keys) { program_.Write(keys); }
    void Resize(int cols, int rows) { program_.Resize(cols, rows); }
    // Everything the program wrote since the last call.
    std::string TakeOutput() { return std::exchange(output_, {}); }
    // Whether the program wrote `text` since the last take; if so, takes the output.
    bool TakeOutputContains(std::string_view text) {
        if (output_.find(text) == std::string::npos) return false;
        output_.clear();
        return true;
    }

    // Take in the output until `text` has come (true), or until `deadline`.
    bool RunUntil(std::string_view text, double deadline) {
        while (Now() < deadline && !program_.Ended()) {
            if (output_.find(text) != std::string::npos) return true;
            Take(program_.Read(deadline));
        }
        return output_.find(text) != std::string::npos;
    }
    std::size_t BytesRead() const { return bytesRead_; }

    // Take in the output until `deadline`, or until the board's corner is drawn when `untilBoard`.
    bool Run(double deadline, bool untilBoard = false) {
        while (Now() < deadline && !program_.Ended()) {
            Take(program_.Read(deadline));
            if (untilBoard && output_.find("\u2554") != std::string::npos) return true;
        }
        return !untilBoard;
    }

private:
    void Take(const std::string& bytes) {
        bytesRead_ += bytes.size();
        output_ += bytes;
        seen_ += bytes;
        if (seen_.find("\x1b[c") != std::string::npos) Send("\x1b[?1;2c");
        seen_.erase(0, seen_.size() > 2 ? seen_.size() - 2 : 0);
    }

    pty_test::PtyProcess program_;
    std::string output_;
    std::string seen_;  // the last bytes read, where a query may straddle two reads
    std::size_t bytesRead_ = 0;
};

}  // namespace bench
