// What the merge tool's tests share: GUID names, tables, a private
// temporary directory, another run's lock, and running code as another
// account than the uploads' owner.
#pragma once

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"
#include "scores/score_file.h"

namespace merge_test {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The GUID name numbered `n`, in upper-case hex as the clients write it.
inline std::string Guid(int n) {
    char name[40];
    std::snprintf(name, sizeof name, "{00000000-0000-0000-0000-%012X}", n);
    return name;
}

// `entries` followed by "Empty=0" lines up to ten.
inline Lines Filled(Lines entries) {
    entries.resize(std::max<std::size_t>(entries.size(), 10), "Empty=0");
    return entries;
}

inline std::string Text(const Lines& lines) { return ScoreFile::FormatScoreLines(lines); }

class TempDir {
public:
    TempDir() {
        std::random_device random;
        do path_ = fs::temp_directory_path() / ("vardelune-merge-test-" + std::to_string(random()));
        while (!fs::create_directory(path_));
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }

    // A file last written `secondsAgo` seconds before the directory was made.
    void Put(const std::string& name, const std::string& bytes, int secondsAgo = 0) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
        fs::last_write_time(path_ / name, made_ - std::chrono::seconds(secondsAgo));
    }
    std::string Contents(const std::string& name) const {
        std::ifstream file(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // The file names in the folder (the directory itself when none), sorted.
    Lines Names(const std::string& folder = "") const {
        Lines names;
        if (fs::is_directory(path_ / folder))
            for (const auto& entry : fs::directory_iterator(path_ / folder))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
    fs::file_time_type made_ = fs::file_time_type::clock::now();
};

// Another merge's lock on the directory, as another run holds it.
class HeldLock {
public:
    explicit HeldLock(const fs::path& directory) : fd_(posix::OpenDirectory(directory.string())) {
        held_ = fd_.IsOpen() && flock(fd_.Get(), LOCK_EX) == 0;
    }
    bool Held() const { return held_; }
    void Release() { fd_.Close(); }

private:
    posix::Fd fd_;
    bool held_ = false;
};

// The account that the tests take where they need another than the
// uploads' owner (root's tests only).
inline constexpr uid_t OtherAccount = 65534;

// Whether `run` returned true in a child process under OtherAccount.
inline bool AsOtherAccount(const std::function<bool()>& run) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(OtherAccount) != 0 || setuid(OtherAccount) != 0) _exit(2);
        _exit(run() ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace merge_test
