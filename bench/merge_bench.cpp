// The merge tool on many waiting uploads, side by side in one run with a
// minimal merge of the same uploads (open, read, close, unlink each; one
// table written): the time of a round, its system calls per upload and the
// peak memory of the process, which must not grow with the number of
// uploads; and, with the tool watching, the time from an upload's close to
// its merge. On tmpfs where there is one, so that the file system does not
// set the pace. Runs the built vardelune-merge, or the program given as the
// first argument (to compare another build side by side).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_report.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string GuidName(int n) {
    char name[40];
    std::snprintf(name, sizeof name, "{%08X-0000-4000-8000-%012X}", n, n);
    return name;
}

// The line of player n, of score n.
std::string EntryOf(int n) {
    char line[32];
    std::snprintf(line, sizeof line, "P%d=%d\r\n", n, n);
    return line;
}

// A game's table: ten entries, the player's own score `n` among them.
std::string UploadOf(int n) {
    std::string text = EntryOf(n);
    for (int line = 1; line < 10; ++line) text += "Empty=0\r\n";
    return text;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::perror("write");
    if (fd >= 0) close(fd);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Where the rounds run: tmpfs when the system has it mounted.
fs::path Scratch() {
    const fs::path shm = "/dev/shm";
    std::error_code failure;
    return fs::is_directory(shm, failure) && access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
}

// A directory of `uploads` waiting uploads beside a table of fillers.
fs::path MakeUploads(int uploads) {
    std::random_device random;
    fs::path dir;
    do dir = Scratch() / ("vardelune-merge-bench-" + std::to_string(random()));
    while (!fs::create_directory(dir));
    std::string table;
    for (int line = 0; line < 10; ++line) table += "Empty=0\r\n";
    WriteFile(dir / "HS_NET", table);
    for (int n = 1; n <= uploads; ++n) WriteFile(dir / GuidName(n), UploadOf(n));
    sync();  // the writes of the setup are not the round's to flush
    return dir;
}

// Whether the round merged everything: no upload left, the best entry first.
bool AllMerged(const fs::path& dir, int uploads) {
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(dir)) left += entry.path().filename().string().starts_with("{");
    return left == 0 && ReadFile(dir / "HS_NET").starts_with(uploads > 0 ? EntryOf(uploads) : "Empty=0");
}

// The least a merge must do: each upload opened, read, closed and, once the
// table is written, removed; the best ten lines kept as they come.
void MinimalMerge(const fs::path& dir) {
    struct Line {
        int score;
        std::string text;
    };
    std::vector<Line> best;
    std::vector<std::string> taken;
    DIR* listing = opendir(dir.c_str());
    const int directory = dirfd(listing);
    char buffer[16384];
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '{') continue;
        const int fd = openat(directory, entry->d_name, O_RDONLY | O_CLOEXEC);
        const ssize_t got = read(fd, buffer, sizeof buffer);
        close(fd);
        taken.emplace_back(entry->d_name);
        std::string_view text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        int fillers = 0;
        while (!text.empty()) {
            const std::size_t end = text.find("\r\n");
            const std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
            int score = 0;
            std::from_chars(line.data() + line.find('=') + 1, line.data() + line.size(), score);
            const bool filler = line == "Empty=0";
            if (filler && ++fillers <= static_cast<int>(std::count_if(best.begin(), best.end(), [](const Line& held) {
                    return held.text == "Empty=0";
                })))
                continue;
            if (!filler && std::any_of(best.begin(), best.end(), [&](const Line& held) { return held.text == line; }))
                continue;
            if (best.size() == 10 && best.back().score >= score) continue;
            const auto at =
                std::find_if(best.begin(), best.end(), [&](const Line& held) { return held.score < score; });
            best.insert(at, {score, std::string(line)});
            if (best.size() > 10) best.pop_back();
        }
    }
    std::string table;
    for (const Line& line : best) table += line.text + "\r\n";
    const int out = openat(directory, ".HS_NET.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (write(out, table.data(), table.size()) < 0) std::perror("write");
    fsync(out);
    close(out);
    renameat(directory, ".HS_NET.tmp", directory, "HS_NET");
    fsync(directory);
    for (const std::string& name : taken) unlinkat(directory, name.c_str(), 0);
    fsync(directory);
    closedir(listing);
}

struct Run {
    double seconds = 0;
    double peakMegabytes = 0;
    bool allMerged = false;
};

// The tool's one round on `dir` (exit status 0 needed), timed.
Run ToolRound(const std::string& tool, const fs::path& dir, int uploads) {
    Run run;
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(tool.c_str(), tool.c_str(), dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    run.allMerged = WIFEXITED(status) && WEXITSTATUS(status) == 0 && AllMerged(dir, uploads);
    return run;
}

// The minimal merge on `dir` in a program of its own, as the tool runs:
// this benchmark started again with "--minimal".
constexpr const char* MinimalOption = "--minimal";

Run MinimalRound(const fs::path& dir, int uploads) {
    Run run;
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", "merge_bench", MinimalOption, dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.allMerged = AllMerged(dir, uploads);
    return run;
}

// The system calls a child makes from its stop on: `start` runs in the
// child after it is traced (and stops itself or execs).
long CountSystemCalls(const std::function<void()>& start) {
    const pid_t child = fork();
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        start();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);  // stopped by SIGSTOP or at its exec
    ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    long stops = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
        if (waitpid(child, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80)) ++stops;
    }
    return (stops + 1) / 2;  // an entry and an exit each, but the last call's
}

long ToolCalls(const std::string& tool, int uploads) {
    const fs::path dir = MakeUploads(uploads);
    const long calls = CountSystemCalls([&] {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(tool.c_str(), tool.c_str(), dir.c_str(), static_cast<char*>(nullptr));
    });
    fs::remove_all(dir);
    return calls;
}

long MinimalCalls(int uploads) {
    const fs::path dir = MakeUploads(uploads);
    const long calls = CountSystemCalls(
        [&] { execl("/proc/self/exe", "merge_bench", MinimalOption, dir.c_str(), static_cast<char*>(nullptr)); });
    fs::remove_all(dir);
    return calls;
}

// Seconds from each upload's close to its removal by the watching tool,
// one upload after another.
std::vector<double> UploadToMerged(const std::string& tool, int uploads) {
    const fs::path dir = MakeUploads(0);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(tool.c_str(), tool.c_str(), dir.c_str(), "--watch", "3600", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // watching
    std::vector<double> seconds;
    for (int n = 1; n <= uploads; ++n) {
        const fs::path upload = dir / GuidName(n);
        WriteFile(upload, UploadOf(n));
        const auto closed = Clock::now();
        while (fs::exists(upload) && Clock::now() - closed < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        seconds.push_back(std::chrono::duration<double>(Clock::now() - closed).count());
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    fs::remove_all(dir);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == MinimalOption) {
        MinimalMerge(argv[2]);
        return 0;
    }
    const std::string tool = argc > 1 ? argv[1] : MERGE_BINARY;
    const bool quick = bench::ShortRun();  // 1,000 uploads, fewer samples
    const std::vector<int> counts = quick ? std::vector<int>{1000} : std::vector<int>{1000, 10000, 100000};
    const int repeats = quick ? 5 : 3;
    std::vector<bench::Row> rows;

    std::vector<double> peak;
    for (int count : counts) {
        // Tool and minimal merge taking turns, on fresh copies of the same uploads.
        std::vector<double> toolSeconds, minimalSeconds;
        bool allMerged = true, minimalMerged = true;
        double peakMegabytes = 0;
        for (int repeat = 0; repeat < repeats; ++repeat) {
            const fs::path forTool = MakeUploads(count);
            const Run run = ToolRound(tool, forTool, count);
            fs::remove_all(forTool);
            const fs::path forMinimal = MakeUploads(count);
            const Run minimal = MinimalRound(forMinimal, count);
            fs::remove_all(forMinimal);
            toolSeconds.push_back(run.seconds);
            minimalSeconds.push_back(minimal.seconds);
            allMerged = allMerged && run.allMerged;
            minimalMerged = minimalMerged && minimal.allMerged;
            peakMegabytes = std::max(peakMegabytes, run.peakMegabytes);
        }
        peak.push_back(peakMegabytes);
        const double ratio = bench::Median(toolSeconds) / bench::Median(minimalSeconds);
        const std::string uploads = std::to_string(count) + " uploads";
        rows.push_back({uploads + ": all merged", allMerged ? "yes" : "no", "yes", allMerged});
        rows.push_back({uploads + ": minimal merge merged all", minimalMerged ? "yes" : "no", "yes", minimalMerged});
        rows.push_back({uploads + ": round time", bench::Format("%.3f s", bench::Median(toolSeconds)), ""});
        rows.push_back({uploads + ": minimal merge", bench::Format("%.3f s", bench::Median(minimalSeconds)), ""});
        rows.push_back({uploads + ": round over minimal merge", bench::Format("%.2f x", ratio), "<= 1.50 x",
                        count == counts.back() ? std::optional<bool>(ratio <= 1.5) : std::nullopt});
        rows.push_back({uploads + ": peak memory", bench::Format("%.1f MB", peakMegabytes), ""});
    }
    if (counts.size() > 1) {
        // Flat: the largest round may take at most 2 MB more than the smallest.
        const double growth = peak.back() - peak.front();
        rows.push_back(
            {"peak memory, " + std::to_string(counts.back()) + " over " + std::to_string(counts.front()) + " uploads",
             bench::Format("%+.1f MB", growth), "<= +2.0 MB", growth <= 2.0});
    }

    // System calls per upload: those of a round over those of a round with none.
    const int traced = 1000;
    const double toolCalls = static_cast<double>(ToolCalls(tool, traced) - ToolCalls(tool, 0)) / traced;
    const double minimalCalls = static_cast<double>(MinimalCalls(traced) - MinimalCalls(0)) / traced;
    rows.push_back({"system calls per upload", bench::Format("%.1f", toolCalls), "<= 10", toolCalls <= 10});
    rows.push_back({"system calls per upload, minimal merge", bench::Format("%.1f", minimalCalls), ""});

    // The watching tool takes each upload in on its close.
    const std::vector<double> latency = UploadToMerged(tool, quick ? 50 : 200);
    rows.push_back({"upload to merged, p50", bench::Format("%.3f s", bench::Median(latency)), ""});
    const double p99 = bench::Quantile(latency, 0.99);
    rows.push_back({"upload to merged, p99", bench::Format("%.3f s", p99), "<= 0.200 s", p99 <= 0.2});

    bench::PrintTable(stdout, "Merge of waiting uploads on " + Scratch().string() + " (" + tool + ")", rows);
    return 0;
}
