// The built vardelune-merge: its command line, its watch, its lock, and
// killed runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "merge/merge_test_support.h"
#include "support/child_process.h"

namespace {

using namespace merge_test;
using namespace std::string_literals;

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
    EXPECT_TRUE(
        help.output.starts_with("Usage: vardelune-merge DIRECTORY [--watch SECONDS] [--html FILE] [--json FILE]\n"))
        << help.output;
    for (const char* option :
         {"--watch SECONDS", "--html FILE", "--json FILE", "--help", "--version"})  // each on a line of its own
        EXPECT_NE(help.output.find(std::string("\n  ") + option + " "), std::string::npos) << option;

    const std::vector<std::vector<std::string>> wrongUsages = {{},
                                                               {"--watch", "1"},
                                                               {path, "--watch"},
                                                               {path, "--watch", "0"},
                                                               {path, "--watch", "1.5"},
                                                               {path, "--watch", "3601"},
                                                               {path, "--watch", "-1"},
                                                               {path, "--watch", " 5"},
                                                               {path, "--watch", ""},
                                                               {path, "--watch", "4294967297"},
                                                               {path, "--html"},
                                                               {path, "--json"},
                                                               {path, "--quiet"},
                                                               {path, path}};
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

    fs::remove(dir.Path() / "HS_NET");
    fs::create_symlink(scratch.Path() / "output.txt", dir.Path() / "HS_NET");
    const ToolRun healed = RunTool({path}, scratch);
    EXPECT_EQ(healed.exitCode, 0);
    EXPECT_NE(
        healed.output.find("set aside HS_NET (a symbolic link): moved to " + path + "/rejected/HS_NET; made anew"),
        std::string::npos)
        << healed.output;
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({})));
}

TEST(MergeProgram, WatchesUntilSigtermOrSigint) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir, scratch;
        child_test::ChildProcess tool({MERGE_BINARY, dir.Path().string(), "--watch", "1"},
                                      scratch.Path() / "output.txt");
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

// Another run holding the directory's lock keeps a one-shot run waiting a
// while, and a watching one as long as it takes, but never past SIGTERM.
TEST(MergeProgram, WaitsForAnotherRunsLockButNotPastSigterm) {
    TempDir dir, scratch;
    const std::string path = dir.Path().string();
    dir.Put(Guid(1), Text(Filled({"Ann=9"})), 5);
    HeldLock other(dir.Path());
    ASSERT_TRUE(other.Held());

    child_test::ChildProcess watching({MERGE_BINARY, path, "--watch", "1"}, scratch.Path() / "watch.txt");
    ASSERT_TRUE(watching.Started());
    EXPECT_FALSE(watching.Wait(0.5).has_value()) << "waits for the lock";
    watching.Signal(SIGTERM);
    EXPECT_EQ(watching.Wait(1.5), 0) << "SIGTERM ends the wait\n" << watching.Output();
    EXPECT_EQ(dir.Names(), Lines{Guid(1)});

    child_test::ChildProcess once({MERGE_BINARY, path}, scratch.Path() / "once.txt");
    EXPECT_EQ(once.Wait(20), 1) << once.Output();
    EXPECT_EQ(once.Output(), "vardelune-merge: cannot lock " + path + ": another merge still holds it after 10 s\n");
    EXPECT_EQ(dir.Names(), Lines{Guid(1)});

    child_test::ChildProcess later({MERGE_BINARY, path}, scratch.Path() / "later.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Release();
    EXPECT_EQ(later.Wait(10), 0) << later.Output();
    EXPECT_EQ(dir.Names(), Lines{"HS_NET"}) << "merged once the other run let go";
}

// The watching tool, as the uploads' owner or as another account, copied
// where the other account may run it.
class WatchingTool {
public:
    WatchingTool(const TempDir& dir, const TempDir& scratch, bool otherAccount, int seconds = 1) {
        fs::permissions(dir.Path(), fs::perms::all);
        const fs::path tool = scratch.Path() / "vardelune-merge";
        fs::copy_file(MERGE_BINARY, tool, fs::copy_options::overwrite_existing);
        std::vector<std::string> command{tool.string(), dir.Path().string(), "--watch", std::to_string(seconds)};
        if (otherAccount)
            command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(OtherAccount),
                                             "--regid=" + std::to_string(OtherAccount), "--clear-groups"});
        process_.emplace(command, scratch.Path() / "output.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its watch is set
    }
    ~WatchingTool() {
        process_->Signal(SIGTERM);
        process_->Wait(5);
    }
    child_test::ChildProcess& Process() { return *process_; }
    std::string Output() { return process_->Output(); }

private:
    std::optional<child_test::ChildProcess> process_;
};

// Whether `path` went within `seconds`.
bool GoneWithin(const fs::path& path, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (fs::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return !fs::exists(path);
}

// Until the writer closes the upload, the watching tool leaves it: as the
// uploads' owner by its read lease, as another account by the directory's
// events (a lease is refused there).
TEST(MergeProgram, WatchTakesALateUploadOnlyOnceItsWriterCloses) {
    for (const bool otherAccount : {false, true}) {
        SCOPED_TRACE(otherAccount ? "as another account" : "as the uploads' owner");
        if (otherAccount && geteuid() != 0) GTEST_SKIP() << "needs root, to take another account";
        TempDir dir, scratch;
        dir.Put("HS_NET", Text(Filled({"Ann=9"})), 60);
        WatchingTool watching(dir, scratch, otherAccount);

        const std::string upload = Guid(1);
        posix::Fd writer(open((dir.Path() / upload).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(writer.IsOpen());
        for (const std::string& part : {""s, "Ann=9\r\nBo"s, "b=4\r\n"s}) {
            ASSERT_TRUE(posix::WriteAll(writer.Get(), part));
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // a round at least
            ASSERT_TRUE(fs::exists(dir.Path() / upload)) << "taken before its writer closed it\n" << watching.Output();
        }
        writer.Close();
        EXPECT_TRUE(GoneWithin(dir.Path() / upload, 5)) << watching.Output();
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9", "Bob=4"})));
    }
}

// A game looks for its entry 500 ms after its upload: the watching tool
// takes an upload in on its writer's close, not at its next cycle.
TEST(MergeProgram, WatchTakesAnUploadInAsItsWriterClosesIt) {
    for (const bool otherAccount : {false, true}) {
        SCOPED_TRACE(otherAccount ? "as another account" : "as the uploads' owner");
        if (otherAccount && geteuid() != 0) GTEST_SKIP() << "needs root, to take another account";
        TempDir dir, scratch;
        dir.Put("HS_NET", Text(Filled({})), 60);
        WatchingTool watching(dir, scratch, otherAccount, 3600);
        const char* entries[] = {"P1=1", "P2=2", "P3=3"};
        for (int n = 1; n <= 3; ++n) {
            dir.Put(Guid(n), Text(Filled({entries[n - 1]})));
            EXPECT_TRUE(GoneWithin(dir.Path() / Guid(n), 0.5)) << watching.Output();
        }
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"P3=3", "P2=2", "P1=1"})));
    }
}

// Run as another account the tool says once, at start, that it has no
// leases and why, and then loses nothing: an upload still open when it
// started, one renamed into place while open, and one whose writer stalls
// are all taken whole, once their writers have closed them; one whose time
// was set ahead after its close is taken at once.
TEST(MergeProgram, WithoutLeasesAnUploadIsTakenOnlyAfterItsCloseWasSeen) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to take another account";
    TempDir dir, scratch;
    dir.Put("HS_NET", Text(Filled({})), 60);
    auto writeNew = [&](const std::string& name, const std::string& part) {
        posix::Fd writer(open((dir.Path() / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        EXPECT_TRUE(posix::WriteAll(writer.Get(), part));
        return writer;
    };
    // Open and written before the tool starts: no event of it has been seen.
    posix::Fd before = writeNew(Guid(1), "Old=1\r\n");
    fs::last_write_time(dir.Path() / Guid(1), fs::file_time_type::clock::now() - std::chrono::seconds(65));
    WatchingTool watching(dir, scratch, true);
    // Written under a name of its own and renamed into place while open.
    posix::Fd renamed = writeNew("upload.part", "Ren=2\r\n");
    fs::rename(dir.Path() / "upload.part", dir.Path() / Guid(2));
    // Stalls between two writes.
    posix::Fd stalled = writeNew(Guid(3), "Sta=3\r\n");
    // Closed, then its time set a day ahead, as touch or FTP's MFMT do.
    dir.Put(Guid(4), "Fut=4\r\n", -86400);
    EXPECT_TRUE(GoneWithin(dir.Path() / Guid(4), 2)) << watching.Output();

    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // rounds on the cycle
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Fut=4"}))) << "taken while still open\n" << watching.Output();
    EXPECT_TRUE(posix::WriteAll(before.Get(), "Old=10\r\n"));
    EXPECT_TRUE(posix::WriteAll(renamed.Get(), "Ren=20\r\n"));
    EXPECT_TRUE(posix::WriteAll(stalled.Get(), "Sta=30\r\n"));
    for (posix::Fd* writer : {&before, &renamed, &stalled}) writer->Close();
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(GoneWithin(dir.Path() / Guid(n), 2)) << watching.Output();
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Sta=30", "Ren=20", "Old=10", "Fut=4", "Sta=3", "Ren=2", "Old=1"})));

    const std::string output = watching.Output();
    const std::string notice = "runs without leases: " + dir.Path().string() + " belongs to uid 0";
    EXPECT_NE(output.find(notice), std::string::npos) << output;
    EXPECT_EQ(output.find(notice), output.rfind(notice)) << "said once";
    EXPECT_NE(output.find("(EACCES)"), std::string::npos) << output;
}

// Runs killed at random moments lose no upload: each one gone from the
// directory is in the table, and the next run clears what a killed one left.
TEST(MergeProgram, AKilledRoundLosesNoUpload) {
    TempDir dir, scratch;
    constexpr int Uploads = 3000;  // scores 1 to 3000: the best ten are the last ten
    auto entry = [](int n) {
        char line[32];
        std::snprintf(line, sizeof line, "P%d=%d", n, n);
        return std::string(line);
    };
    for (int n = 1; n <= Uploads; ++n) dir.Put(Guid(n), Text({entry(n)}), 5);
    // A temporary file under the pid of a running process, as a killed
    // run's pid reused makes it: the lock holder removes it all the same.
    const std::string leftover = posix::TemporaryName("HS_NET", 0);
    dir.Put(leftover, "half");
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMs(0, 60);
    for (int run = 0; run < 12; ++run) {
        child_test::ChildProcess killed({MERGE_BINARY, dir.Path().string()}, scratch.Path() / "output.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        killed.Signal(SIGKILL);
        killed.Wait(5);
        const std::string table = dir.Contents("HS_NET");
        for (int n = Uploads - 9; n <= Uploads; ++n) {
            EXPECT_TRUE(fs::exists(dir.Path() / Guid(n)) || table.find(entry(n) + "\r\n") != std::string::npos)
                << "run " << run << " lost " << entry(n);
        }
    }
    const ToolRun last = RunTool({dir.Path().string()}, scratch);
    EXPECT_EQ(last.exitCode, 0) << last.output;
    Lines best;
    for (int n = Uploads; n > Uploads - 10; --n) best.push_back(entry(n));
    EXPECT_EQ(dir.Contents("HS_NET"), Text(best));
    EXPECT_EQ(dir.Names(), Lines{"HS_NET"}) << "no upload and no temporary file left";
}

}  // namespace
