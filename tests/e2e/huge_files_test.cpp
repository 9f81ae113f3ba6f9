// Files far larger than any the game writes, beside the program: the game
// starts in as little memory as with none, plays with the defaults, leaves
// them as they were and says so at exit.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/huge_file.h"
#include "support/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

constexpr std::uintmax_t MiB = 1024 * 1024;

// A game started, its first table kept, and quit at once; false when one step failed.
bool StartAndQuit(Session& game) {
    if (!game.Started() || !game.StartOnePlayer()) return false;
    game.Send("\x1b");
    return game.WaitForExit() && game.ExitCode() == 0;
}

std::string Head(const fs::path& path, std::size_t length) {
    std::string bytes(length, '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(length));
    return bytes;
}

TEST(HugeFiles, BesideTheProgramTheyAreLeftAsTheyWere) {
    Session plain(80, 50, false);
    ASSERT_TRUE(StartAndQuit(plain)) << plain.Dump();

    Session folder(80, 50, false);  // only its folder is used
    ASSERT_TRUE(folder.Started()) << folder.Error();
    folder.Signal(SIGKILL);
    folder.WaitForExit();
    const fs::path scores = folder.Directory() / "HS.txt", settings = folder.Directory() / "vardelune.ini";
    const std::string table = ManyLines("K=9", 400'000), config = "[Config]\r\nKeyboardP2=1\r\n";
    MakeHugeFile(scores, table, 200 * MiB);
    MakeHugeFile(settings, config, 100 * MiB);

    Session game(folder, 80, 50);
    ASSERT_TRUE(StartAndQuit(game)) << game.Dump();
    EXPECT_EQ(Occurrences(game.TableAtStart(), "Empty=0"), 10u) << "the default table" << game.TableAtStart();
    EXPECT_EQ(fs::file_size(scores), 200 * MiB);
    EXPECT_EQ(fs::file_size(settings), 100 * MiB);
    EXPECT_EQ(Head(scores, table.size()), table);
    EXPECT_EQ(Head(settings, config.size()), config);
    const std::string atExit = game.Output().substr(game.Output().rfind(LeaveAlternateScreen));
    EXPECT_NE(atExit.find(scores.string() + " is larger than 1 MiB: it was not read, and was left as it was"),
              std::string::npos)
        << atExit;
    EXPECT_NE(atExit.find(settings.string() + " is larger than 64 KiB: it was not read, and was left as it was"),
              std::string::npos)
        << atExit;
    std::printf("peak memory: %ld KiB with the huge files, %ld KiB without\n", game.PeakMemoryKiB(),
                plain.PeakMemoryKiB());
    EXPECT_LT(game.PeakMemoryKiB(), plain.PeakMemoryKiB() + 16 * 1024)
        << "peak memory " << game.PeakMemoryKiB() << " KiB, without the files " << plain.PeakMemoryKiB() << " KiB";
}

}  // namespace
