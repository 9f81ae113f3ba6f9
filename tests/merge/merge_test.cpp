// The server's merge tool: what it takes as a score file, the merge rounds
// on temporary directories (union without duplicates, ties, ten lines, bad
// uploads moved aside, uploads being written left), and the built program's
// command line.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "merge/merge_round.h"
#include "merge/score_check.h"
#include "scores/score_file.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

// The GUID name numbered `n`, in upper-case hex as the clients write it.
std::string Guid(int n) {
    char name[40];
    std::snprintf(name, sizeof name, "{00000000-0000-0000-0000-%012X}", n);
    return name;
}

// `entries` followed by "Empty=0" lines up to ten.
Lines Filled(Lines entries) {
    entries.resize(std::max<std::size_t>(entries.size(), 10), "Empty=0");
    return entries;
}

std::string Text(const Lines& lines) { return Global::FormatScoreLines(lines); }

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
            for (const auto& entry : fs::directory_iterator(path_ / folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
    fs::file_time_type made_ = fs::file_time_type::clock::now();
};

void NoPause() {}

// What is a score file and what is not.

struct CheckCase {
    const char* what;
    std::string bytes;
    const char* problem;  // a part of the reason given; nullptr: accepted
};

std::string Repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

TEST(ScoreCheck, TakesScoreFilesOnly) {
    const std::string longName(97, 'n');  // with "n=5": a line of 100 bytes
    const CheckCase cases[] = {
        {"an empty file, a table of no lines", "", nullptr},
        {"lone LF and CR, signs, no break at the end", "A=-5\nB=+3\rC=0", nullptr},
        {"bytes above 127 in a name", "J\xe9r\xf4me=3\r\n", nullptr},
        {"100 lines of 100 bytes", Repeated(longName + "n=5\r\n", 100), nullptr},
        {"101 lines", Repeated("A=1\r\n", 101), "more than 100 lines"},
        {"a line of 101 bytes", longName + "nn=5\r\n", "line 1 is longer than 100 bytes"},
        {"more bytes than 100 lines of 100 bytes", Repeated(longName + "n=5\r\n", 100) + "\n", "larger than 10200 bytes"},
        {"a byte 0", "A=1\r\n\0B=2\r\n"s, "binary data (byte 0 at offset 5)"},
        {"an escape byte", "A\x1b[31m=1\r\n", "binary data"},
        {"a tab", "A\t=1\r\n", "binary data"},
        {"a line without \"=\"", "A=1\r\nEve\r\n", "line 2 has no \"=\""},
        {"an empty line", "A=1\r\n\r\nB=2\r\n", "line 2 has no \"=\""},
        {"no score", "Eve=\r\n", "line 1 has no integer score"},
        {"letters for a score", "Eve=abc\r\n", "no integer score"},
        {"a space after the score", "Eve=5 \r\n", "no integer score"},
        {"a score beyond 32 bits", "Eve=2147483648\r\n", "no integer score"},
    };
    for (const CheckCase& test : cases) {
        SCOPED_TRACE(test.what);
        const merge::TableCheck check = merge::CheckScoreFile(test.bytes);
        if (test.problem == nullptr) {
            EXPECT_EQ(check.problem, "");
            EXPECT_EQ(check.lines, Global::ParseScoreLines(test.bytes));
        } else {
            EXPECT_NE(check.problem.find(test.problem), std::string::npos) << check.problem;
            EXPECT_TRUE(check.lines.empty());
        }
    }
}

// Merge rounds.

struct Upload {
    std::string name;
    std::string bytes;
    int secondsAgo;
};

struct RoundCase {
    const char* what;
    std::optional<Lines> shared;  // "HS_NET" before the round; none: missing
    std::vector<Upload> uploads;
    Lines expected;  // "HS_NET" after it
    Lines rejected;  // the names in rejected/ after it
    Lines others;    // the files left beside "HS_NET"
};

TEST(MergeRound, MergesUploadsIntoTheSharedTable) {
    const Lines tenScores = {"A=100", "B=90", "C=80", "D=70", "E=60", "F=50", "G=40", "H=30", "I=20", "J=10"};
    const RoundCase cases[] = {
        {"an upload of the fetched table adds only its new entry",
         Filled({"Ann=9", "Bob=5"}),
         {{Guid(1), Text(Filled({"Ann=9", "Cid=7", "Bob=5"})), 5}},
         Filled({"Ann=9", "Cid=7", "Bob=5"}), {}, {}},
        {"the same table published twice counts once",
         Filled({"Ann=9"}),
         {{Guid(1), Text(Filled({"Ann=9", "Cid=7"})), 5}, {Guid(2), Text(Filled({"Ann=9", "Cid=7"})), 4}},
         Filled({"Ann=9", "Cid=7"}), {}, {}},
        {"a line as often as the table that holds it most often",
         Filled({"Ann=9", "Ann=9", "Bob=5"}),
         {{Guid(1), Text(Filled({"Ann=9", "Bob=5", "Bob=5"})), 5}},
         Filled({"Ann=9", "Ann=9", "Bob=5", "Bob=5"}), {}, {}},
        {"equal scores: the shared table's first, then the uploads oldest first, by name at the same time",
         Filled({"Sam=5"}),
         {{Guid(3), Text(Filled({"Top=8", "New=5", "Zoe=5"})), 10},
          {Guid(2), Text(Filled({"Mid=5"})), 20},
          {Guid(1), Text(Filled({"Old=5"})), 20}},
         Filled({"Top=8", "Sam=5", "Old=5", "Mid=5", "New=5", "Zoe=5"}), {}, {}},
        {"the best ten of them all",
         tenScores,
         {{Guid(1), Text({"N=95", "A=100", "B=90", "C=80", "D=70", "E=60", "F=50", "G=40", "H=30", "I=20", "O=5"}), 5}},
         {"A=100", "N=95", "B=90", "C=80", "D=70", "E=60", "F=50", "G=40", "H=30", "I=20"}, {}, {}},
        {"fillers rank below real entries of score 0 and above negative scores, as the game ranks",
         Lines{"Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Low=-1"},
         {{Guid(1), Text(Filled({"Empty=0", "Empty=0", "Ann=0"})), 5}},
         Filled({"Ann=0"}), {}, {}},
        {"a real entry of score 0 is never pushed out by fillers",
         Filled({"N1=9", "N2=8", "N3=7", "N4=6", "N5=5", "N6=4", "N7=3", "N8=2", "N9=1"}),
         {{Guid(1), Text({"N1=9", "N2=8", "N3=7", "N4=6", "N5=5", "N6=4", "N7=3", "N8=2", "N9=1", "Zed=0"}), 5}},
         {"N1=9", "N2=8", "N3=7", "N4=6", "N5=5", "N6=4", "N7=3", "N8=2", "N9=1", "Zed=0"}, {}, {}},
        {"fewer than ten lines are filled up above negative scores",
         Lines{"Ann=5", "Low=-1"},
         {{Guid(1), Text({"Ann=5", "Low=-1"}), 5}},
         {"Ann=5", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Low=-1"},
         {}, {}},
        {"a missing shared table is made of fillers", std::nullopt, {}, Filled({}), {}, {}},
        {"a missing shared table is made from the uploads, in order",
         std::nullopt,
         {{Guid(1), "Bea=2\r\nAl=3", 5}},
         Filled({"Al=3", "Bea=2"}), {}, {}},
        {"uploads that are no score files go to rejected/, the others are merged",
         Filled({"Ann=9"}),
         {{Guid(1), "Bob=4\r\nEve\r\n", 5},
          {Guid(2), "Cid=3\r\n\0\r\n"s, 5},
          {Guid(3), std::string(merge::MaxFileBytes + 1, 'x'), 5},
          {Guid(4), Text(Filled({"Ann=9", "Dan=2"})), 5}},
         Filled({"Ann=9", "Dan=2"}), {Guid(1), Guid(2), Guid(3)}, {}},
        {"only GUID names are taken, of either case",
         Filled({}),
         {{"{0000000a-0000-0000-0000-0000000000bc}", Text(Filled({"Lower=1"})), 5},
          {"notes.txt", Text(Filled({"X=1"})), 5},
          {"00000000-0000-0000-0000-000000000001", Text(Filled({"X=2"})), 5},
          {"{00000000-0000-0000-0000-00000000000G}", Text(Filled({"X=3"})), 5},
          {"{00000000-0000-0000-0000-0000000000012}", Text(Filled({"X=4"})), 5},
          {Guid(1) + ".part", Text(Filled({"X=5"})), 5}},
         Filled({"Lower=1"}), {},
         {"00000000-0000-0000-0000-000000000001", "notes.txt", "{00000000-0000-0000-0000-000000000001}.part",
          "{00000000-0000-0000-0000-0000000000012}", "{00000000-0000-0000-0000-00000000000G}"}},
    };
    for (const RoundCase& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        if (test.shared) dir.Put("HS_NET", Text(*test.shared), 60);
        for (const Upload& upload : test.uploads) dir.Put(upload.name, upload.bytes, upload.secondsAgo);

        const merge::RoundReport report = merge::MergeRound(dir.Path(), NoPause);
        EXPECT_EQ(report.errors, Lines{});
        EXPECT_EQ(report.tableMade, !test.shared);
        EXPECT_EQ(dir.Contents("HS_NET"), Text(test.expected));
        EXPECT_EQ(dir.Names("rejected"), test.rejected);
        for (const Upload& upload : test.uploads) {
            if (std::find(test.rejected.begin(), test.rejected.end(), upload.name) != test.rejected.end()) {
                EXPECT_EQ(dir.Contents("rejected/" + upload.name), upload.bytes) << "moved as it was";
            }
        }
        Lines left = test.others;
        left.push_back("HS_NET");
        if (!test.rejected.empty()) left.push_back("rejected");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(dir.Names(), left) << "merged uploads removed, nothing else";
        EXPECT_EQ(report.merged.size() + report.rejected.size(), test.uploads.size() - test.others.size());
    }
}

TEST(MergeRound, UploadStillBeingWrittenIsLeftForTheNextRound) {
    TempDir dir;
    dir.Put("HS_NET", Text(Filled({"Ann=9"})), 60);
    const std::string upload = Guid(1);
    dir.Put(upload, "Ann=9\r\n");
    const merge::RoundReport first =
        merge::MergeRound(dir.Path(), [&] { std::ofstream(dir.Path() / upload, std::ios::app) << "Bob=4\r\n"; });
    EXPECT_EQ(first.left, Lines{upload});
    EXPECT_TRUE(first.merged.empty());
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9"})));
    EXPECT_EQ(dir.Contents(upload), "Ann=9\r\nBob=4\r\n");

    const merge::RoundReport second = merge::MergeRound(dir.Path(), NoPause);
    ASSERT_EQ(second.merged.size(), 1u);
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9", "Bob=4"})));
    EXPECT_FALSE(fs::exists(dir.Path() / upload));
}

TEST(MergeRound, RejectedUploadReplacesNoEarlierOne) {
    TempDir dir;
    dir.Put("HS_NET", Text(Filled({})), 60);
    fs::create_directory(dir.Path() / "rejected");
    dir.Put("rejected/" + Guid(1), "earlier");
    dir.Put(Guid(1), "later");
    const merge::RoundReport report = merge::MergeRound(dir.Path(), NoPause);
    ASSERT_EQ(report.rejected.size(), 1u);
    EXPECT_EQ(report.rejected[0].movedTo, dir.Path() / "rejected" / (Guid(1) + ".1"));
    EXPECT_EQ(dir.Contents("rejected/" + Guid(1)), "earlier");
    EXPECT_EQ(dir.Contents("rejected/" + Guid(1) + ".1"), "later");
}

TEST(MergeRound, SharedTableThatIsNoScoreFileStopsTheRound) {
    TempDir dir;
    dir.Put("HS_NET", "edited by hand\r\n", 60);
    dir.Put(Guid(1), Text(Filled({"Ann=9"})));
    const merge::RoundReport report = merge::MergeRound(dir.Path(), NoPause);
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_TRUE(report.errors[0].ends_with("HS_NET is not a score file: line 1 has no \"=\"")) << report.errors[0];
    EXPECT_EQ(dir.Contents("HS_NET"), "edited by hand\r\n");
    EXPECT_EQ(dir.Names(), (Lines{"HS_NET", Guid(1)})) << "the upload waits for a table it can go into";
}

// The built program.

struct ToolRun {
    std::optional<int> exitCode;
    std::string output;
};

ToolRun RunTool(const std::vector<std::string>& arguments, const TempDir& scratch) {
    std::vector<std::string> command{MERGE_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    child_test::ChildProcess tool(command, scratch.Path() / "output.txt");
    const std::optional<int> exitCode = tool.Wait(10);
    return {exitCode, tool.Output()};
}

TEST(MergeProgram, CommandLine) {
    TempDir dir, scratch;
    const std::string path = dir.Path().string();
    const ToolRun help = RunTool({"--help"}, scratch);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: vardelune-merge DIRECTORY [--watch SECONDS]\n")) << help.output;

    const std::vector<std::vector<std::string>> wrongUsages = {
        {}, {"--watch", "1"}, {path, "--watch"}, {path, "--watch", "0"}, {path, "--watch", "1.5"},
        {path, "--watch", "3601"}, {path, "--quiet"}, {path, path}};
    for (const auto& arguments : wrongUsages) {
        const ToolRun run = RunTool(arguments, scratch);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(arguments);
        EXPECT_TRUE(run.output.starts_with("Usage: ")) << run.output;
    }
    EXPECT_EQ(RunTool({(dir.Path() / "missing").string()}, scratch).exitCode, 1);

    dir.Put(Guid(1), Text(Filled({"Ann=9"})));
    const ToolRun once = RunTool({path}, scratch);
    EXPECT_EQ(once.exitCode, 0);
    EXPECT_NE(once.output.find("merged " + Guid(1) + " into HS_NET"), std::string::npos) << once.output;
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9"})));
    EXPECT_EQ(dir.Names(), Lines{"HS_NET"});

    dir.Put("HS_NET", "not a table");
    EXPECT_EQ(RunTool({path}, scratch).exitCode, 1);
}

TEST(MergeProgram, WatchesUntilSigtermOrSigint) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir, scratch;
        child_test::ChildProcess tool({MERGE_BINARY, dir.Path().string(), "--watch", "1"}, scratch.Path() / "output.txt");
        ASSERT_TRUE(tool.Started());
        for (int n : {1, 2}) {  // two rounds at least
            dir.Put(Guid(n), Text(Filled({n == 1 ? "P1=1" : "P2=2"})));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (fs::exists(dir.Path() / Guid(n)) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_FALSE(fs::exists(dir.Path() / Guid(n))) << tool.Output();
        }
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"P2=2", "P1=1"})));
        EXPECT_FALSE(tool.Wait(0.2).has_value()) << "still watching";
        tool.Signal(signal);
        EXPECT_EQ(tool.Wait(5), 0) << tool.Output();
    }
}

}  // namespace
