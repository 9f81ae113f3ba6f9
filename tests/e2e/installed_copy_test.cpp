// The game as `cmake --install` puts it into a staging prefix, run in a
// pseudo-terminal from there (VARDELUNE_BINARY starts the installed copy):
// its files go to the user's XDG directories, even for root, and never
// beside the program; a table beside it is taken over once. And the command
// line: --help, --version, and the usage line for anything else.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/huge_file.h"
#include "support/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

const fs::path Installed = VARDELUNE_INSTALLED_BINARY;
const fs::path ProgramDirectory = Installed.parent_path();

std::string Table(const std::string& last) {
    std::string table;
    for (int i = 0; i < 9; ++i) table += "Empty=0\r\n";
    return table + last + "\r\n";
}

TEST(InstalledCopy, KeepsItsFilesInTheUserDirectories) {
    ASSERT_TRUE(fs::exists(ProgramDirectory / "../share/vardelune/installed")) << "the install puts its marker";
    fs::remove(ProgramDirectory / "HS.txt");  // what a run cut short may have left beside the program
    {
        Session session(80, 50, false);
        ASSERT_TRUE(session.Started()) << session.Error();
        ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
        session.Send("\x1b[C");  // a few steps to the right, then quit
        ASSERT_TRUE(session.WaitFor([&] { return session.At(40, 24).ch == U'►'; })) << session.Dump();
        session.Send("\x1b");
        ASSERT_TRUE(session.WaitForExit());
        EXPECT_EQ(session.ExitCode(), 0);
        EXPECT_EQ(Slurp(session.Directory() / "data/vardelune/HS.txt"), Table("Empty=0"));
        EXPECT_EQ(Slurp(session.Directory() / "config/vardelune/vardelune.ini"), "[Config]\r\nKeyboardP2=0\r\n");
        EXPECT_FALSE(fs::exists(ProgramDirectory / "HS.txt"));
        EXPECT_FALSE(fs::exists(ProgramDirectory / "vardelune.ini"));
    }

    // A table beside the installed program is read while the user has none,
    // and the game's table goes to the user's copy.
    std::ofstream(ProgramDirectory / "HS.txt", std::ios::binary) << Table("Low=-1");
    {
        Session session(80, 50, false);
        ASSERT_TRUE(session.Started()) << session.Error();
        ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
        EXPECT_NE(session.TableAtStart().find("Low=-1"), std::string::npos) << session.TableAtStart();
        EXPECT_TRUE(PlayToHighScore(session, "Eve", false, [&] { return session.Text(38, 31, 5) == "Eve=0"; }));
        EXPECT_EQ(Slurp(session.Directory() / "data/vardelune/HS.txt"), Table("Eve=0"));
    }
    EXPECT_EQ(Slurp(ProgramDirectory / "HS.txt"), Table("Low=-1"));
    fs::remove(ProgramDirectory / "HS.txt");
}

// Huge files beside the installed program are neither read nor copied: the
// user's own files start from the defaults, in as little memory as without.
TEST(InstalledCopy, HugeFilesBesideItAreNotCopied) {
    constexpr std::uintmax_t MiB = 1024 * 1024;
    long plainPeak = 0;
    {
        Session plain(80, 50, false);
        ASSERT_TRUE(plain.Started()) << plain.Error();
        ASSERT_TRUE(plain.StartOnePlayer()) << plain.Dump();
        plain.Send("\x1b");
        ASSERT_TRUE(plain.WaitForExit());
        plainPeak = plain.PeakMemoryKiB();
    }
    const fs::path scores = ProgramDirectory / "HS.txt", settings = ProgramDirectory / "vardelune.ini";
    MakeHugeFile(scores, ManyLines("K=9", 400'000), 200 * MiB);
    MakeHugeFile(settings, "[Config]\r\nKeyboardP2=1\r\n", 100 * MiB);
    Session session(80, 50, false);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    EXPECT_EQ(Occurrences(session.TableAtStart(), "Empty=0"), 10u) << session.TableAtStart();
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
    EXPECT_EQ(Slurp(session.Directory() / "data/vardelune/HS.txt"), Table("Empty=0"));
    EXPECT_EQ(Slurp(session.Directory() / "config/vardelune/vardelune.ini"), "[Config]\r\nKeyboardP2=0\r\n");
    EXPECT_EQ(fs::file_size(scores), 200 * MiB);
    EXPECT_EQ(fs::file_size(settings), 100 * MiB);
    const std::string atExit = session.Output().substr(session.Output().rfind(LeaveAlternateScreen));
    for (const std::string& told :
         {fs::canonical(settings).string() +
              " is larger than 64 KiB: it was not read or copied, and was left as it was",
          fs::canonical(scores).string() + " is larger than 1 MiB: it was not read or copied, and was left as it was"})
        EXPECT_NE(atExit.find(told), std::string::npos) << told << atExit;
    std::printf("peak memory: %ld KiB with the huge files, %ld KiB without\n", session.PeakMemoryKiB(), plainPeak);
    EXPECT_LT(session.PeakMemoryKiB(), plainPeak + 16 * 1024);
    fs::remove(scores);
    fs::remove(settings);
}

struct Outcome {
    int exitCode;
    std::string out, err;
};

Outcome RunWith(const std::string& arguments) {
    const fs::path out = fs::temp_directory_path() / ("vardelune-cli-" + std::to_string(getpid()) + ".out");
    const fs::path err = fs::path(out).replace_extension(".err");
    const int status = std::system(
        (Installed.string() + " " + arguments + " >" + out.string() + " 2>" + err.string() + " </dev/null").c_str());
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

TEST(CommandLine, AnswersHelpVersionAndScoresAndRefusesAnythingElse) {
    const Outcome version = RunWith("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "vardelune " VARDELUNE_VERSION "\n");
    EXPECT_EQ(version.err, "");

    const Outcome help = RunWith("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: vardelune [--help | --version | --scores]\n")) << help.out;
    EXPECT_NE(help.out.find("\n  --scores "), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    for (const char* wrong : {"--bogus", "players", "--version --help", "--scores --help", "''"}) {
        SCOPED_TRACE(wrong);
        const Outcome run = RunWith(wrong);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Usage: vardelune [--help | --version | --scores]\n");
    }
}

}  // namespace
