// `vardelune --scores`: the table the game would show at start-up, printed
// into a pipe, with a shared table, offline, and with a server that never
// answers; the folders the game keeps its files in are left as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/ftp_server.h"

namespace {

namespace fs = std::filesystem;
using ftp_test::FtpServer;
using ftp_test::ReadWhole;
using ftp_test::WriteWhole;

const std::string LocalTable = "Mine=7\r\nCaf\x82=3\r\n";

// A copy of the game in a folder of its own with its table and settings,
// temporary files kept in a folder of the test's.
class ScoresCommand : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program_);
        fs::create_directories(temporary_);
        const fs::path built(VARDELUNE_BINARY);
        fs::copy_file(built, program_ / "vardelune");
        fs::copy_file(built.parent_path() / "vardelune-ftp.so", program_ / "vardelune-ftp.so");
        WriteWhole(program_ / "HS.txt", LocalTable);
    }
    void TearDown() override { fs::remove_all(root_); }

    void Settings(const std::string& text) {
        WriteWhole(program_ / "vardelune.ini", text);
        fs::permissions(program_ / "vardelune.ini", fs::perms::owner_read | fs::perms::owner_write);
    }

    struct Run {
        std::optional<int> exitCode;
        std::string printed;  // what went through the pipe
        double seconds;
    };
    Run Scores() {
        const fs::path printed = root_ / "printed.txt";
        const std::string command = "TMPDIR='" + temporary_.string() + "' '" + (program_ / "vardelune").string() +
                                    "' --scores 2>'" + (root_ / "errors.txt").string() + "' | cat > '" +
                                    printed.string() + "'";
        const auto start = std::chrono::steady_clock::now();
        child_test::ChildProcess shell({"/bin/sh", "-c", command}, root_ / "shell.txt");
        const std::optional<int> exitCode = shell.Wait(20);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return {exitCode, ReadWhole(printed), took.count()};
    }
    // Every name and content in the program's folder and the temporary one.
    std::string Files() const {
        std::string all;
        for (const fs::path& folder : {program_, temporary_}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                all += entry.path().string();
                if (entry.is_regular_file()) all.append(1, '=').append(ReadWhole(entry.path()));
                all += '\n';
            }
        }
        return all;
    }

    fs::path root_ = ftp_test::NewTempDirectory("vardelune-scores-");
    fs::path program_ = root_ / "program";
    fs::path temporary_ = root_ / "tmp";
};

TEST_F(ScoresCommand, PrintsTheSharedTableWhenTheServerHasOneAndWritesNothing) {
    FtpServer server;
    ASSERT_NE(server.Port(), 0);
    server.Put("HS_NET", "Net=9\r\nEmpty=0\r\n");
    Settings(server.SettingsSection());
    const std::string before = Files();

    const Run run = Scores();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.printed, "High Score: (internet Connection is ON!)\nNet=9\nEmpty=0\n");
    EXPECT_EQ(Files(), before);  // no HS.txt, settings or HS_NET written, no temporary copy left
    EXPECT_EQ(server.Names(), std::vector<std::string>{"HS_NET"});  // nothing uploaded
    EXPECT_EQ(server.Logins(), 1);
}

TEST_F(ScoresCommand, PrintsTheLocalTableOffline) {
    for (const char* settings : {"", "[Config]\r\nKeyboardP2=1\r\n"}) {
        SCOPED_TRACE(*settings ? "no [Ftp] section" : "no settings file");
        if (*settings) Settings(settings);
        const std::string before = Files();
        const Run run = Scores();
        EXPECT_EQ(run.exitCode, 0);
        // Code page 437 goes out as UTF-8.
        EXPECT_EQ(run.printed, "High Score: (internet Connection is OFF!)\nMine=7\nCaf\u00e9=3\n");
        EXPECT_EQ(Files(), before);
    }
}

// The suite's name gives it the timing label: its bound is real elapsed time.
using ScoresCommandTiming = ScoresCommand;

TEST_F(ScoresCommandTiming, AServerThatNeverAnswersIsGivenUpWithinTheStartUpBound) {
    ftp_test::SilentListener silent;
    Settings("[Ftp]\r\nHost=127.0.0.1:" + std::to_string(silent.Port()) + "\r\nUser=a\r\nPassword=b\r\n");
    const std::string before = Files();
    const Run run = Scores();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.printed, "High Score: (internet Connection is OFF!)\nMine=7\nCaf\u00e9=3\n");
    EXPECT_EQ(Files(), before);
    EXPECT_LT(run.seconds, 8.0);  // the start-up fetch's bound of 6 s, with room for a loaded machine
}

}  // namespace
