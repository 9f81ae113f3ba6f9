// The settings file and "HS.txt" through the start-up and shut-down hooks of
// Global, on temporary directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "console/console_screen.h"
#include "ftp/ftp_wininet.h"
#include "platform/memory/twins.h"
#include "platform/quit.h"
#include "scores/global.h"

namespace {

namespace fs = std::filesystem;
using platform::memory::TempSystem;
using Lines = std::vector<std::string>;

// The settings file as the game itself writes it when it holds nothing else.
std::string Config(const std::string& value) { return "[Config]\r\nKeyboardP2=" + value + "\r\n"; }
// Must stand above RunCases, whose rows copy it: globals of one file are initialised from top to
// bottom.
const Lines DefaultTable(10, "Empty=0");
// Each line takes 9 bytes, 90 in all. Later tests rely on this when substr(9) or substr(18) drops
// one or two fillers.
std::string DefaultFile() {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "Empty=0\r\n";
    return text;
}

// Replaces what the file held. Binary mode keeps the line breaks as given, and the temporary
// stream is closed, and so written out, before the function returns.
void Put(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file gives nullopt, which differs from the "" of an empty one.
std::optional<std::string> Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The defaults describe a run that finds no files, so a row names only what differs from that.
struct RunCase {
    const char* name;
    std::optional<std::string> settings{};  // the settings file before the run; none when absent
    std::optional<std::string> scores{};    // "HS.txt" before the run
    int32_t keyboardP2 = 0;                 // after start-up
    Lines table = DefaultTable;
    // A lambda without captures converts to this plain function pointer.
    void (*duringRun)() = [] {};
    std::string settingsAfter = Config("0");  // the files after the run
    std::string scoresAfter = DefaultFile();
};

// Hexadecimal values are taken as 32 bits, so 0xFFFFFFFF becomes -1, while 4294967296 (2 to the
// 32nd) is too large and gives 0, as do "0x", "abc" and "12abc". Names match in either case, and
// the line is rewritten where it stands. CR, LF and CR LF each end a score line, so "B=2\r\n\nC=1"
// holds an empty line, and saving turns them all into CR LF. The length 14 is needed for the text
// with a zero byte (5 + 3 + 1 + 5), at which a plain literal would stop.
const RunCase RunCases[] = {
    {.name = "no files"},
    {.name = "AZERTY", .settings = Config("1"), .keyboardP2 = 1, .settingsAfter = Config("1")},
    {.name = "hexadecimal", .settings = Config("0x1"), .keyboardP2 = 1, .settingsAfter = Config("1")},
    {.name = "upper-case hex", .settings = Config("0X1f"), .keyboardP2 = 31, .settingsAfter = Config("31")},
    {.name = "32-bit hex", .settings = Config("0xFFFFFFFF"), .keyboardP2 = -1, .settingsAfter = Config("-1")},
    {.name = "bare 0x", .settings = Config("0x")},
    {.name = "letters", .settings = Config("abc")},
    {.name = "trailing letters", .settings = Config("12abc")},
    {.name = "beyond 32 bits", .settings = Config("4294967296")},
    {.name = "signs", .settings = Config("-3"), .keyboardP2 = -3, .settingsAfter = Config("-3")},
    {.name = "blanks", .settings = Config(" +7 "), .keyboardP2 = 7, .settingsAfter = Config("7")},
    {.name = "other content kept",
     .settings =
         "; by hand\r\n[Window]\r\nSize=big\r\n\r\n[config]\r\nkeyboardp2 = 0x1\r\nTheme=dark\r\n\r\n[Sound]\r\nOn=1",
     .keyboardP2 = 1,
     .settingsAfter =
         "; by hand\r\n[Window]\r\nSize=big\r\n\r\n[config]\r\nkeyboardp2=1\r\nTheme=dark\r\n\r\n[Sound]\r\nOn=1"},
    {.name = "section added",
     .settings = "[Window]\nSize=big\n",
     .settingsAfter = "[Window]\nSize=big\n\n[Config]\nKeyboardP2=0\n"},
    {.name = "three lines",
     .scores = "A=3\r\nB=2\r\nC=1\r\n",
     .table = {"A=3", "B=2", "C=1"},
     .scoresAfter = "A=3\r\nB=2\r\nC=1\r\n"},
    {.name = "empty score file", .scores = "", .table = {}, .scoresAfter = ""},
    {.name = "lone LF, no last break",
     .scores = "A=3\nB=2\nC=1",
     .table = {"A=3", "B=2", "C=1"},
     .scoresAfter = "A=3\r\nB=2\r\nC=1\r\n"},
    {.name = "lone CR and empty lines",
     .scores = "A=3\rB=2\r\n\nC=1\r",
     .table = {"A=3", "B=2", "", "C=1"},
     .scoresAfter = "A=3\r\nB=2\r\n\r\nC=1\r\n"},
    {.name = "byte for byte",
     .scores = "Bob=12\r\n  spaced = 3 \r\nno separator\r\n\r\nRen\xe9=7\r\n",
     .table = {"Bob=12", "  spaced = 3 ", "no separator", "", "Ren\xe9=7"},
     .scoresAfter = "Bob=12\r\n  spaced = 3 \r\nno separator\r\n\r\nRen\xe9=7\r\n"},
    {.name = "byte 0 ends the text",
     .scores = std::string("A=1\r\nB=2\0C=3\r\n", 14),
     .table = {"A=1", "B=2"},
     .scoresAfter = "A=1\r\nB=2\r\n"},
    {.name = "the run's changes are written",
     .settings = Config("0"),
     .scores = "A=1\r\n",
     .table = {"A=1"},
     .duringRun =
         [] {
             // Changes both values between start-up and shut-down, so both files must come out
             // different from what was read.
             Global::KeyboardP2 = 1;
             Global::ScoreTable.insert(Global::ScoreTable.begin(), "Bob=9");
         },
     .settingsAfter = Config("1"),
     .scoresAfter = "Bob=9\r\nA=1\r\n"},
};

TEST(Files, RoundTripThroughTheHooks) {
    // Guards the 9 bytes a line on which the substr calls in later tests depend.
    ASSERT_EQ(DefaultFile().size(), 90u);
    for (const RunCase& c : RunCases) {
        SCOPED_TRACE(c.name);
        // New twins for each row, so that no file of one row is found by the next.
        platform::memory::Twins twins;
        const std::string settings = twins.system.PathOf("vardelune.ini"), scores = twins.system.PathOf("HS.txt");
        // Without this file the row tests a first start, so it is written only when the row has
        // one.
        if (c.settings) Put(settings, *c.settings);
        if (c.scores) Put(scores, *c.scores);

        Global::Startup();
        EXPECT_EQ(Global::SettingsPath, settings);
        EXPECT_EQ(Global::ScorePath, scores);
        EXPECT_EQ(Global::KeyboardP2, c.keyboardP2);
        EXPECT_EQ(Global::ScoreTable, c.table);
        c.duringRun();
        Global::Shutdown();

        EXPECT_EQ(Contents(settings), c.settingsAfter);
        EXPECT_EQ(Contents(scores), c.scoresAfter);
        // Shutdown also empties the table in memory, so the next Startup in this process does not
        // begin with old lines.
        EXPECT_TRUE(Global::ScoreTable.empty());
        EXPECT_EQ(Global::Problems, Lines{});
        EXPECT_FALSE(Global::WriteFailed);
    }
}

// Only the last extension of the file name is replaced, so "snake.v2.bin" keeps its ".v2". A dot
// in a directory's name does not count: "/my.games/snake" just gets ".ini" added.
TEST(Files, SettingsFileIsNamedAfterTheExecutable) {
    const std::pair<const char*, const char*> cases[] = {
        {"/games/vardelune", "/games/vardelune.ini"},
        {"/games/snake.exe", "/games/snake.ini"},
        {"/games/snake.v2.bin", "/games/snake.v2.ini"},
        {"/my.games/snake", "/my.games/snake.ini"},
        {"snake", "snake.ini"},
    };
    for (auto [executable, settings] : cases) EXPECT_EQ(Global::SettingsPathOf(executable), settings);
}

// Each run starts with both files in place and changes both values.
class FileFailures : public ::testing::Test {
protected:
    // The body runs after the members declared below are initialised, so both paths are ready
    // here.
    FileFailures() {
        Put(settings, Config("1"));
        Put(scores, "A=1\r\n");
    }
    // A whole run that turns the keyboard value from 1 to 0 and puts "Bob=9" on top. A file that
    // still reads as before was therefore not written.
    void Run() {
        Global::Startup();
        Global::KeyboardP2 = 0;
        Global::ScoreTable.insert(Global::ScoreTable.begin(), "Bob=9");
        Global::Shutdown();
    }

    // The order of these members matters: `system` refers into `twins`, and both paths are built
    // from `system`.
    platform::memory::Twins twins;
    TempSystem& system = twins.system;
    const std::string settings = system.PathOf("vardelune.ini");
    const std::string scores = system.PathOf("HS.txt");
};

TEST_F(FileFailures, UnreadableScoreFileIsReportedAndLeftAsItWas) {
    // Set before Startup, since it is the reading that must fail.
    system.unreadableFiles.insert(scores);
    Global::Startup();
    EXPECT_EQ(Global::ScoreTable, DefaultTable);
    Global::Shutdown();

    // The defaults were played with, but must not replace a table that could not be read.
    EXPECT_EQ(Contents(scores), "A=1\r\n");
    EXPECT_EQ(Contents(settings), Config("1"));
    EXPECT_EQ(Global::Problems, Lines{"cannot read " + scores + ": Permission denied; it was left as it was"});
    // Leaving the file alone on purpose is reported as a problem but is not a failed write.
    EXPECT_FALSE(Global::WriteFailed);
}

TEST_F(FileFailures, FailedWriteIsReportedAndTheOtherFileStillWritten) {
    for (const std::string& failing : {settings, scores}) {
        SCOPED_TRACE(failing);
        // Both files are put back, because the pass before has changed the one whose write
        // succeeded.
        Put(settings, Config("1"));
        Put(scores, "A=1\r\n");
        system.failingWrites = {failing};
        Run();

        // The failing file keeps its old content whole, and the other one gets the new values
        // whichever of the two fails.
        EXPECT_EQ(Contents(settings), failing == settings ? Config("1") : Config("0"));
        EXPECT_EQ(Contents(scores), failing == scores ? "A=1\r\n" : "Bob=9\r\nA=1\r\n");
        // The list holds this pass's problem alone, so the first pass's must be gone by then.
        EXPECT_EQ(Global::Problems, Lines{"cannot write " + failing + ": No space left on device"});
        EXPECT_TRUE(Global::WriteFailed);
    }
}

TEST_F(FileFailures, ASettingsFileAnotherGameCreatesMeanwhileIsWrittenAndKept) {
    // Startup must find no settings file, so that the game has to create one itself.
    fs::remove(settings);
    // Plays the other game: just before this one creates the file, a private one appears with the
    // value 1.
    system.beforeCreate = [&] {
        if (system.CreatePrivateFile(settings)) Put(settings, Config("1"));
    };
    Run();

    // This game's 0 goes into the file that was found, which must stay its owner's alone even
    // though this game did not make it.
    EXPECT_EQ(Contents(settings), Config("0"));
    EXPECT_TRUE(system.IsPrivateFile(settings));
    EXPECT_EQ(Global::Problems, Lines{});
    EXPECT_FALSE(Global::WriteFailed);
}

// Unlike the unread score file, this one counts as a failed write. The score file beside it is
// still saved.
TEST_F(FileFailures, UnreadableSettingsFileIsNotWrittenOver) {
    system.unreadableFiles.insert(settings);
    Run();

    EXPECT_EQ(Contents(settings), Config("1"));
    EXPECT_EQ(Contents(scores), "Bob=9\r\nA=1\r\n");
    EXPECT_EQ(Global::Problems, Lines{"cannot write " + settings + ": Permission denied"});
    EXPECT_TRUE(Global::WriteFailed);
}

TEST_F(FileFailures, DirectoryInPlaceOfTheScoreFileIsNoTable) {
    // The file has to go first, since a directory cannot be made under a name that is taken.
    fs::remove(scores);
    fs::create_directory(scores);
    Global::Startup();
    // A directory gives the default table at the start, with no complaint until the table is to be
    // saved.
    EXPECT_EQ(Global::ScoreTable, DefaultTable);
    Global::Shutdown();

    EXPECT_TRUE(fs::is_directory(scores));
    EXPECT_EQ(Global::Problems, Lines{"cannot write " + scores + ": Is a directory"});
    EXPECT_TRUE(Global::WriteFailed);
}

// A read-only program directory: the files beside the program are taken over
// while the user's copies are missing; then the user's copies are read and
// written, and the files beside the program are never touched.
TEST_F(FileFailures, UnwritableProgramDirectoryKeepsTheFilesInTheUserDirectories) {
    // `keyboard` and `table` are what the game must hold after start-up.
    struct Case {
        const char* name;
        std::optional<std::string> userSettings, userScores;  // the user's copies before start
        int keyboard;
        Lines table;
        bool privateBeside = false;  // the settings file beside the program is its owner's alone
    };
    // The two files are decided separately. With a settings copy only, the keyboard value is the
    // copy's 0 and not the 1 beside the program, while the table still comes from beside the
    // program.
    const Case cases[] = {
        {"no copies yet: the files beside the program", std::nullopt, std::nullopt, 1, {"A=1"}},
        {"no copies yet, a private settings file beside", std::nullopt, std::nullopt, 1, {"A=1"}, true},
        {"a settings copy only", Config("0"), std::nullopt, 0, {"A=1"}},
        {"a table copy only", std::nullopt, "U=5\r\n", 1, {"U=5"}},
        {"both copies", Config("0"), "U=5\r\n", 0, {"U=5"}},
    };
    system.readOnlyDirectories.insert(system.Directory());
    // Both homes lie below the temporary directory, so one remove_all clears them.
    system.dataHome = system.PathOf("home/data");
    system.configHome = system.PathOf("home/config");
    const std::string userSettings = system.configHome + "/vardelune/vardelune.ini";
    const std::string userScores = system.dataHome + "/vardelune/HS.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies made in the case before would be found and read in place of the files beside the
        // program.
        fs::remove_all(system.PathOf("home"));
        if (c.userSettings) Put(userSettings, *c.userSettings);
        if (c.userScores) Put(userScores, *c.userScores);
        // Set in every case, because the same settings file serves them all and would keep the
        // permissions of the case before.
        fs::permissions(settings, c.privateBeside ? fs::perms::owner_read | fs::perms::owner_write
                                                  : fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read | fs::perms::others_read);

        Global::Startup();
        EXPECT_TRUE(fs::is_directory(system.dataHome + "/vardelune")) << "the shared table's download lands there";
        EXPECT_EQ(Global::SettingsPath, userSettings);
        EXPECT_EQ(Global::ScorePath, userScores);
        EXPECT_EQ(Global::KeyboardP2, c.keyboard);
        EXPECT_EQ(Global::ScoreTable, c.table);
        // Turns 0 into 1 and 1 into 0, so each case has a changed value to write.
        Global::KeyboardP2 = 1 - c.keyboard;
        Global::ScoreTable.insert(Global::ScoreTable.begin(), "Bob=9");
        Global::Shutdown();

        EXPECT_EQ(Contents(userSettings), Config(std::to_string(1 - c.keyboard)));
        // The table the game started with, with the new entry on top, is what the user's copy must
        // hold.
        Lines written = c.table;
        written.insert(written.begin(), "Bob=9");
        std::string expected;
        for (const std::string& line : written) expected += line + "\r\n";
        EXPECT_EQ(Contents(userScores), expected);
        // Only a copy the game made itself can show this; the others were put there by the test.
        if (!c.userSettings) {
            // A password in a file others may read is refused, in its copy too.
            EXPECT_EQ(system.IsPrivateFile(userSettings), c.privateBeside) << "the copy is as private as its source";
        }
        EXPECT_EQ(Contents(settings), Config("1"));  // the files beside the program are not touched
        EXPECT_EQ(Contents(scores), "A=1\r\n");
        EXPECT_EQ(Global::Problems, Lines{});
    }
}

// Two games that started from one table: at exit the table another game saved
// meanwhile is merged with ours under the lock, so both new entries stay.
TEST(SaveMerge, MergedTableKeepsEveryEntryBestFirst) {
    // `onDisk` is what the other game saved and `ours` is this game's table.
    struct Case {
        const char* name;
        Lines onDisk, ours, merged;
    };
    // The merged table is sorted by score and cut to the length of the longer one. In the first
    // case "Ann=9" and "Bob=5" push out a filler and three lines remain. Equal scores put the
    // saved line first. Lines without a number count as 0, so the empty one stands above "Low=-1",
    // which is cut off together with "junk". "Empty=0" gives way to a real entry of 0.
    const Case cases[] = {
        {"both added one", {"Ann=9", "E=0", "E=0"}, {"Bob=5", "E=0", "E=0"}, {"Ann=9", "Bob=5", "E=0"}},
        {"equal scores: the saved one first", {"Ann=5", "E=0"}, {"Bob=5", "E=0"}, {"Ann=5", "Bob=5"}},
        {"a line both hold twice counts twice", {"E=0", "E=0", "X=1"}, {"Y=2", "E=0", "E=0"}, {"Y=2", "X=1", "E=0"}},
        {"as long as the longer table", {"A=3"}, {"B=2", "C=1", "D=0"}, {"A=3", "B=2", "C=1"}},
        {"lines without a score count as 0", {"", "Low=-1"}, {"A=1", "junk"}, {"A=1", ""}},
        {"fillers go below real entries of 0",
         {"Eve=0", "Empty=0", "Empty=0"},
         {"Bob=0", "Empty=0", "Empty=0"},
         {"Eve=0", "Bob=0", "Empty=0"}},
        {"an emptied file", {}, {"A=1", "E=0"}, {"A=1", "E=0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Global::MergedTable(c.onDisk, c.ours), c.merged) << c.name;
}

// Starts with no score file; each test puts down what it needs. `system` and `scores` depend on
// the members above them.
class SaveMergeTest : public ::testing::Test {
protected:
    platform::memory::Twins twins;
    TempSystem& system = twins.system;
    const std::string scores = system.PathOf("HS.txt");
};

TEST_F(SaveMergeTest, AnotherGamesSaveIsMergedUnderTheLock) {
    Put(scores, DefaultFile());
    Global::Startup();
    // Changes one filler in place, so the table keeps its ten lines.
    Global::ScoreTable[0] = "Ours=3";
    // The other game saves while this one waits for the lock.
    system.whileLocked = [&] { Put(scores, "Theirs=7\r\n" + DefaultFile().substr(9)); };
    Global::Shutdown();
    std::string expected = "Theirs=7\r\nOurs=3\r\n";
    // Two real entries and eight fillers: still ten lines, with 7 above 3.
    for (int i = 0; i < 8; ++i) expected += "Empty=0\r\n";
    EXPECT_EQ(Contents(scores), expected);
    // One lock for the whole exit.
    EXPECT_EQ(system.locksTaken, 1);
    EXPECT_EQ(system.locksHeld, 0) << "the lock is given back";
    EXPECT_TRUE(Global::Problems.empty());
}

TEST_F(SaveMergeTest, UnchangedOrMissingFileGetsOurTableAsItIs) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed);
        fs::remove(scores);
        if (existed) Put(scores, "A=5\r\nB=4\r\n");
        Global::Startup();
        // If the tables were merged here, the result would be sorted, with "A=5" above "D=1". The
        // order shows that a file unchanged since the start is simply replaced.
        Global::ScoreTable = {"C=9", "D=1", "A=5"};  // not sorted, longer: written as it stands
        Global::Shutdown();
        EXPECT_EQ(Contents(scores), "C=9\r\nD=1\r\nA=5\r\n");
    }
    // Another game created the file after this one found none.
    fs::remove(scores);
    // Finds no file, so this game plays with the defaults until the other one's table appears.
    Global::Startup();
    Global::ScoreTable[0] = "Ours=1";
    Put(scores, "Theirs=2\r\n");
    Global::Shutdown();
    // The first 20 bytes are 10 for "Theirs=2", 8 for "Ours=1" and the start of a filler, which is
    // enough to show that the tables were merged.
    EXPECT_EQ(Contents(scores)->substr(0, 20), "Theirs=2\r\nOurs=1\r\nEm");
}

TEST_F(SaveMergeTest, NoLockStillSavesAndLeftoversGoAtStart) {
    // A refused lock is not a busy one: the save goes ahead without it.
    system.lockRefused = true;
    // Half-written files as an interrupted save leaves them. Startup must remove them and not take
    // them for real ones.
    Put(system.PathOf(".HS.txt.tmp"), "half a tab");
    Put(system.PathOf(".vardelune.ini.tmp"), "[Con");
    Global::Startup();
    EXPECT_FALSE(fs::exists(system.PathOf(".HS.txt.tmp")));
    EXPECT_FALSE(fs::exists(system.PathOf(".vardelune.ini.tmp")));
    Global::ScoreTable[0] = "Ours=1";
    Global::Shutdown();
    EXPECT_EQ(Contents(scores)->substr(0, 8), "Ours=1\r\n");
}

// Another game holds the lock: the save waits, on screen, with the table
// kept beside HS.txt meanwhile, for the next start should this game end first.
class BusyLockTest : public SaveMergeTest {
protected:
    // The screen comes first, because the wait is shown on it. The lock becomes busy only after
    // the table has been read.
    BusyLockTest() {
        ConsoleScreen::Startup();
        Put(scores, DefaultFile());
        Global::Startup();
        // 20 tries in 2 seconds are one every 0.1 s, so what the tests schedule after 1.0 s falls
        // in the middle of the wait.
        system.busyLockTries = 20;  // the other game's save takes 2 s
    }
    // Runs before the base class gives up the twins, so the screen is closed while its console
    // still exists.
    ~BusyLockTest() override { ConsoleScreen::Shutdown(); }

    std::string Screen(int row) const { return twins.console.Text(1, row, 70); }
    // Numbered, so that several games can each keep a table.
    std::string Kept(int number) const { return system.PathOf("HS.txt.unsaved-" + std::to_string(number)); }
    // The new line takes the place of the first filler, so the file stays at ten lines.
    static std::string WithFirst(const std::string& line) { return line + "\r\n" + DefaultFile().substr(9); }
};

TEST_F(BusyLockTest, TheSaveWaitsAndSaysSo) {
    Global::ScoreTable[0] = "Ours=3";
    std::optional<std::string> keptMeanwhile;
    std::string shown;
    // Fires inside Shutdown, while it waits, so both captured variables must be declared before
    // that call.
    twins.clock.After(1.0, [&] {
        keptMeanwhile = Contents(Kept(1));
        shown = Screen(1);
    });
    Global::Shutdown();
    // The 62 characters cover the sentence up to the blank after "HS.txt"; what follows on the row
    // is left open.
    EXPECT_EQ(shown.substr(0, 62), "waiting for another copy of Vardelune to finish saving HS.txt ");
    // The kept file holds the whole table, not just the new entry.
    EXPECT_EQ(keptMeanwhile, WithFirst("Ours=3"));
    EXPECT_EQ(system.busyLockTries, 0) << "it tried until the lock was free";
    EXPECT_EQ(system.locksTaken, 1);
    EXPECT_EQ(Contents(scores), WithFirst("Ours=3"));
    EXPECT_FALSE(fs::exists(Kept(1))) << "the kept table goes once it is saved";
    EXPECT_EQ(Global::Problems, Lines{});
}

TEST_F(BusyLockTest, AQuitDuringTheWaitLeavesTheTableToTheNextStart) {
    // Takes the first number, so this game has to keep its own table under the second.
    Put(Kept(1), "Other=1\r\n");  // a table that another game's quit left
    // A second start, so that the kept table is read in. Its file stays, as the lock is still
    // busy.
    Global::Startup();
    ASSERT_EQ(Global::ScoreTable[0], "Other=1");
    // The insertion and the removal of the last line together keep the table at ten.
    Global::ScoreTable.insert(Global::ScoreTable.begin(), "Ours=3");  // as a ranking does
    Global::ScoreTable.pop_back();
    // Thrown by the clock in the middle of the wait. Shutdown has to deal with it, since an
    // exception leaving it would fail the test.
    twins.clock.After(1.0, [] { throw platform::QuitRequest{2}; });
    Global::Shutdown();
    EXPECT_EQ(Contents(scores), DefaultFile()) << "not written without the lock";
    // substr(18) drops two fillers, for the two entries on top.
    EXPECT_EQ(Contents(Kept(2)), "Ours=3\r\nOther=1\r\n" + DefaultFile().substr(18));
    EXPECT_EQ(
        Global::Problems,
        Lines{scores + " was not saved while another copy of Vardelune was saving it; the new entries were kept in " +
              Kept(2) + " and go into it at the next start"});
    EXPECT_TRUE(Global::WriteFailed);

    // The lock is free now, so the next start and exit can bring the kept tables into HS.txt.
    system.busyLockTries = 0;
    Global::Startup();
    EXPECT_EQ(Global::ScoreTable[0], "Ours=3") << "the next start shows it";
    Global::Shutdown();
    // "Other=1" stood in both kept files but comes out once.
    EXPECT_EQ(Contents(scores), "Ours=3\r\nOther=1\r\n" + DefaultFile().substr(18));
    // Both kept files go once their entries are saved, or they would be brought in again at each
    // start.
    EXPECT_FALSE(fs::exists(Kept(1)));
    EXPECT_FALSE(fs::exists(Kept(2)));
}

// Nothing new would be lost, so no file is kept, and the message leaves out the part that names
// one.
TEST_F(BusyLockTest, AnUnchangedTableIsNotKept) {
    twins.clock.After(1.0, [] { throw platform::QuitRequest{15}; });
    Global::Shutdown();
    EXPECT_FALSE(fs::exists(Kept(1)));
    EXPECT_EQ(Global::Problems, Lines{scores + " was not saved while another copy of Vardelune was saving it"});
}

// Files far larger than the game ever writes: neither read, nor rewritten,
// nor copied; the game plays with the defaults and says so at exit.
class HugeFiles : public SaveMergeTest {
protected:
    const std::string settings = system.PathOf("vardelune.ini");
    // A file of `size` bytes that begins as a real one.
    static void PutOfSize(const std::string& path, const std::string& start, std::size_t size) {
        // `start` may not be longer than `size`, or the subtraction would wrap round to a huge
        // count.
        Put(path, start + std::string(size - start.size(), 'x'));
    }
    // Ends in ";" so that the padding falls into a comment line. Apart from its size the file is
    // an ordinary one, with an account for the shared table.
    const std::string hugeSettings = Config("1") + "[Ftp]\r\nHost=127.0.0.1\r\nUser=u\r\nPassword=p\r\n;";
};

TEST_F(HugeFiles, AFileOverItsLimitIsLeftAsItWas) {
    // One byte over each limit: 1,048,577 for the scores and 65,537 for the settings.
    PutOfSize(scores, "Big=5\r\n", 1024 * 1024 + 1);
    PutOfSize(settings, hugeSettings, 64 * 1024 + 1);
    // A password is refused in a file that others may read. With this the file would pass that
    // test, so the missing host below comes from the size alone.
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    const std::string scoresBefore = *Contents(scores), settingsBefore = *Contents(settings);
    Global::Startup();
    EXPECT_EQ(Global::ScoreTable, DefaultTable);
    EXPECT_EQ(Global::KeyboardP2, 0);
    EXPECT_EQ(FTPWininet::FtpSettings(Global::SettingsPath).server.host, "") << "no shared table";
    // Both values change, so both files would be rewritten if their size did not prevent it.
    Global::ScoreTable[0] = "Bob=1";
    Global::KeyboardP2 = 1;
    Global::Shutdown();
    EXPECT_EQ(Contents(scores), scoresBefore);
    EXPECT_EQ(Contents(settings), settingsBefore);
    // The inner parentheses are needed: the macro would take the comma between the braces for one
    // between its arguments.
    EXPECT_EQ(Global::Problems, (Lines{settings + " is larger than 64 KiB: it was not read, and was left as it was",
                                       scores + " is larger than 1 MiB: it was not read, and was left as it was"}));
}

// The limits themselves are still allowed, which together with the test above fixes them to the
// byte.
TEST_F(HugeFiles, FilesAtTheirLimitAreRead) {
    PutOfSize(scores, "Big=5\r\n", 1024 * 1024);
    PutOfSize(settings, Config("1") + ";", 64 * 1024);
    Global::Startup();
    // "Big=5" and the padding, which counts as one long line although no line break ends it.
    EXPECT_EQ(Global::ScoreTable.size(), 2u);
    EXPECT_EQ(Global::KeyboardP2, 1);
    Global::Shutdown();
    EXPECT_EQ(Global::Problems, Lines{});
}

TEST_F(HugeFiles, AHugeFileBesideAReadOnlyProgramIsNotCopied) {
    PutOfSize(scores, "Big=5\r\n", 1024 * 1024 + 1);
    PutOfSize(settings, hugeSettings, 64 * 1024 + 1);
    // Sends the game to the user's directories, where it would normally copy the files beside the
    // program.
    system.readOnlyDirectories.insert(system.Directory());
    const std::string userSettings = system.configHome + "/vardelune/vardelune.ini";
    const std::string userScores = system.dataHome + "/vardelune/HS.txt";
    Global::Startup();
    // Checked before Shutdown, because the exit creates both files with the game's own values.
    EXPECT_FALSE(fs::exists(userSettings));
    EXPECT_FALSE(fs::exists(userScores));
    EXPECT_EQ(Global::ScoreTable, DefaultTable);
    EXPECT_EQ(Global::KeyboardP2, 0);
    Global::ScoreTable[0] = "Bob=1";
    Global::Shutdown();
    // Comparing sizes is enough here, since a rewritten file would be far smaller.
    EXPECT_EQ(fs::file_size(scores), 1024 * 1024 + 1);
    EXPECT_EQ(fs::file_size(settings), 64 * 1024 + 1);
    EXPECT_EQ(Contents(userScores), "Bob=1\r\n" + DefaultFile().substr(9)) << "the user's own table is kept";
    // The value the game played with, 0, and not the 1 of the file that was too large.
    EXPECT_EQ(Contents(userSettings), Config("0"));
    // One message for each file, though it was passed over both for reading and for copying.
    EXPECT_EQ(Global::Problems,
              (Lines{settings + " is larger than 64 KiB: it was not read or copied, and was left as it was",
                     scores + " is larger than 1 MiB: it was not read or copied, and was left as it was"}));
}

}  // namespace
