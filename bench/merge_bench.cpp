// The merge tool on 1,000, 10,000 and 100,000 waiting uploads: the time of
// one round and the peak memory of the process, which must not grow with
// the number of uploads. Runs the built vardelune-merge, or the program
// given as the first argument (to compare another build side by side).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_report.h"

namespace {

namespace fs = std::filesystem;

struct Run {
    double seconds = 0;
    double peakMegabytes = 0;
    bool allMerged = false;  // exit status 0, no upload left, the best entry in HS_NET
};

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

Run MergeUploads(const std::string& tool, int uploads) {
    std::random_device random;
    fs::path dir;
    do dir = fs::temp_directory_path() / ("vardelune-merge-bench-" + std::to_string(random()));
    while (!fs::create_directory(dir));
    std::string table;
    for (int line = 0; line < 10; ++line) table += "Empty=0\r\n";
    WriteFile(dir / "HS_NET", table);
    for (int n = 1; n <= uploads; ++n) WriteFile(dir / GuidName(n), UploadOf(n));
    sync();  // the writes of the setup are not the tool's to flush

    Run run;
    const auto start = std::chrono::steady_clock::now();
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
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB

    std::ifstream shared(dir / "HS_NET", std::ios::binary);
    const std::string merged(std::istreambuf_iterator<char>(shared), {});
    const std::string best = EntryOf(uploads);
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(dir)) left += entry.path().filename().string().starts_with("{");
    run.allMerged = WIFEXITED(status) && WEXITSTATUS(status) == 0 && left == 0 && merged.starts_with(best);
    fs::remove_all(dir);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tool = argc > 1 ? argv[1] : MERGE_BINARY;
    const std::vector<int> counts =
        bench::ShortRun() ? std::vector<int>{1000, 10000} : std::vector<int>{1000, 10000, 100000};
    std::vector<Run> runs;
    for (int count : counts) runs.push_back(MergeUploads(tool, count));

    // Flat: the largest round may take at most 2 MB more than the smallest.
    const double growth = runs.back().peakMegabytes - runs.front().peakMegabytes;
    std::vector<bench::Row> rows;
    for (std::size_t at = 0; at < runs.size(); ++at) {
        const std::string uploads = std::to_string(counts[at]) + " uploads";
        rows.push_back({uploads + ": all merged", runs[at].allMerged ? "yes" : "no", "yes", runs[at].allMerged});
        rows.push_back({uploads + ": round time", bench::Format("%.2f s", runs[at].seconds), ""});
        rows.push_back({uploads + ": peak memory", bench::Format("%.1f MB", runs[at].peakMegabytes), ""});
    }
    const std::string smallest = std::to_string(counts.front()), largest = std::to_string(counts.back());
    rows.push_back({"peak memory, " + largest + " over " + smallest + " uploads", bench::Format("%+.1f MB", growth),
                    "<= +2.0 MB", growth <= 2.0});
    // Linear: an upload of the largest round takes no longer than one of the smallest, with a margin.
    const double perUploadSmall = runs.front().seconds / counts[0] * 1e6;
    const double perUploadLarge = runs.back().seconds / counts.back() * 1e6;
    rows.push_back({"round time per upload at " + smallest, bench::Format("%.0f us", perUploadSmall), ""});
    rows.push_back({"round time per upload at " + largest, bench::Format("%.0f us", perUploadLarge),
                    "<= 1.5 x the one at " + smallest, perUploadLarge <= 1.5 * perUploadSmall});
    bench::PrintTable(stdout, "Merge of waiting uploads (" + tool + ")", rows);
    return 0;
}
