// Every recorded game of tests/recordings, played on the in-memory twins and
// held against what it must leave: the exit code, settings, HS.txt and the
// screens. VARDELUNE_RECORD=1 writes what the runs leave into the files instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "console/console_screen.h"
#include "game/game_state.h"
#include "game/program.h"
#include "platform/memory/twins.h"
#include "replay/recording.h"
#include "replay/screen_picture.h"

namespace replay {
namespace {

namespace fs = std::filesystem;
namespace vk = platform::vk;

// When the recording's seed takes over from the one the program drew at
// start-up: after the start-up questions, before the first frog.
constexpr double SeedTime = 0.05;

// Any value but "1" leaves the test checking, not recording.
bool RecordMode() {
    const char* value = std::getenv("VARDELUNE_RECORD");
    return value != nullptr && std::string(value) == "1";
}

// Console input as typed: characters, and <Name> for the keys that have none.
void Type(platform::memory::MemoryConsole& console, const std::string& text) {
    // "Bob<Enter>" types three characters and then one Return: `i` jumps to the ">" and the loop
    // steps past it. A "<" with no ">" after it is typed as itself.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t close = text.find('>', i);
        if (text[i] == '<' && close != std::string::npos) {
            const std::string name = text.substr(i + 1, close - i - 1);
            if (name == "Enter") console.TypeKey(vk::Return, '\r');
            else if (name == "Esc") console.TypeKey(vk::Escape, 27);
            else if (name.size() >= 2 && name[0] == 'F') console.TypeKey(vk::F(std::stoi(name.substr(1))));
            else throw std::runtime_error("unknown key <" + name + ">");
            i = close;
        } else {
            console.TypeText(text.substr(i, 1));
        }
    }
}

// Splits at CR LF alone. "A=1\r\nB=2" gives "A=1" and "B=2 (no CR LF at the end)", so a lost last
// line break shows up in the comparison. A complete last line adds no empty one after it.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start) + " (no CR LF at the end)");
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Found by its extension, so the program's choice of name does not matter here. Empty when there
// is no such file.
std::string SettingsFileOf(const platform::memory::TempSystem& system) {
    for (const auto& entry : fs::directory_iterator(system.Directory()))
        if (entry.path().extension() == ".ini") return entry.path().string();
    return {};
}

// The "=" belongs to the search, so "Keyboard" does not find "KeyboardP2=1". Sections are ignored
// and the first match counts; a missing key gives "".
std::string ValueOf(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

// Faults are kept apart from the outcome because they fail the test in both modes and keep a
// recording from being rewritten.
struct Replayed {
    Outcome outcome;
    std::vector<std::string> faults;  // what went wrong with the replay itself
};

// Puts the seed and the events on the twins' clock first, then runs the program, during which they
// fire. The files and the last screen are gathered afterwards, while the twins still exist.
Replayed Play(const Recording& recording) {
    Replayed run;
    platform::memory::Twins twins;
    std::size_t eventsRun = 0;
    if (recording.seed) {
        twins.clock.At(SeedTime, [&] {
            // A dialog or a placed frog means the game has moved beyond the point where the seed
            // should take over. What it drew at random until then would not repeat from run to
            // run.
            if (ConsoleScreen::SavedScreens() != 0 || !(Vardelune::State.Frog == platform::COORD{0, 0}))
                run.faults.push_back("the seed came too late: a dialog was open or a frog placed");
            Vardelune::SeedRandom(*recording.seed);
        });
    }
    for (const Event& event : recording.events) {
        // Counting inside the callback shows afterwards how many events really took place.
        twins.clock.At(event.at, [&, event] {
            ++eventsRun;
            switch (event.kind) {
            case Event::Type: Type(twins.console, event.what); break;
            case Event::Down: twins.keys.Press(MovementKey(event.what)); break;
            case Event::Up: twins.keys.Release(MovementKey(event.what)); break;
            case Event::Snapshot:
                // Snapshots are hashed without colours, so a change of colour alone passes here;
                // the last screen is hashed with them.
                run.outcome.snapshots.push_back(ScreenHash(twins.console.Cells(), false));
                run.outcome.pictures.push_back(ScreenPicture(twins.console.Cells()));
                break;
            }
        });
    }
    try {
        const Vardelune::Outcome ended = Vardelune::RunProgram();
        run.outcome.exitCode = ended.exitCode;
        if (!ended.failure.empty()) run.faults.push_back("the program failed: " + ended.failure);
    } catch (const platform::memory::ScriptEnded&) {
        // Caught here, so that what the run left so far is still gathered and shown.
        run.faults.push_back("the program was still running when the recording ended");
    }
    // With 5 events of which 3 ran, the fault names 2.
    if (eventsRun != recording.events.size())
        run.faults.push_back("the program ended at " + std::to_string(twins.clock.Now()) + " s, before " +
                             std::to_string(recording.events.size() - eventsRun) + " of the recording's events");

    std::string bytes;
    // An unreadable or missing file leaves the list empty.
    if (twins.system.ReadFile(twins.system.PathOf("HS.txt"), bytes) == platform::FileRead::Ok)
        run.outcome.scoreLines = Lines(bytes);
    std::string settings;
    const std::string settingsFile = SettingsFileOf(twins.system);
    if (!settingsFile.empty()) twins.system.ReadFile(settingsFile, settings);
    // Looks up just the keys the recording expects, in its order, so both lists can be compared as
    // they are. To record another setting, first add an expectation line for its key.
    for (const auto& [key, value] : recording.expected.settings)
        run.outcome.settings.emplace_back(key, ValueOf(Lines(settings), key));
    run.outcome.screen = ScreenHash(twins.console.Cells(), true);
    // Added after the snapshots' pictures: Differences takes the last element for the final
    // screen.
    run.outcome.pictures.push_back(ScreenPicture(twins.console.Cells()));
    return run;
}

std::vector<std::string> RecordingFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(VARDELUNE_RECORDINGS))
        if (entry.path().extension() == ".rec") files.push_back(entry.path().string());
    // A directory is listed in no fixed order; sorting keeps the tests in the same one.
    std::sort(files.begin(), files.end());
    return files;
}

class RecordedGame : public ::testing::TestWithParam<std::string> {};

// `count` includes the last screen: of 5 pictures, index 3 is "snapshot 4" and index 4 the last
// screen.
std::string PictureName(std::size_t index, std::size_t count) {
    return index + 1 < count ? "snapshot " + std::to_string(index + 1) : "the last screen";
}

// Each picture ends its rows with a line break, so "actual:" starts a line of its own. ReplayCheck
// compares this text exactly.
std::string ScreenDifference(const std::string& what, const std::string& hash, const std::string& expected,
                             const std::string& actual) {
    return what + " differs (now " + hash + ")\nexpected:\n" + expected + "actual:\n" + actual;
}

// What differs between the outcome a recording expects and the one its
// replay left, one message each; a screen that differs shows both pictures.
std::vector<std::string> Differences(const Outcome& expected, const Outcome& actual) {
    std::vector<std::string> found;
    if (actual.exitCode != expected.exitCode)
        found.push_back("exit code " + std::to_string(actual.exitCode) + ", expected " +
                        std::to_string(expected.exitCode));
    if (actual.settings != expected.settings) found.push_back("the settings at exit differ");
    if (actual.scoreLines != expected.scoreLines) found.push_back("HS.txt at exit differs");
    if (actual.snapshots.size() != expected.snapshots.size())
        found.push_back(std::to_string(actual.snapshots.size()) + " snapshots, expected " +
                        std::to_string(expected.snapshots.size()));
    // Returning here protects the indexing and back() below: without a screens file there are no
    // expected pictures at all.
    if (expected.pictures.size() != expected.snapshots.size() + 1) {
        found.push_back("the screens file does not hold each snapshot and the last screen: record them");
        return found;
    }
    // Goes up to the smaller count, as a missing or extra snapshot is already reported above. Hash
    // and picture are both compared, so a stale screens file is found even when the hash still
    // fits.
    for (std::size_t i = 0; i < std::min(actual.snapshots.size(), expected.snapshots.size()); ++i)
        if (actual.snapshots[i] != expected.snapshots[i] || actual.pictures[i] != expected.pictures[i])
            found.push_back(ScreenDifference("snapshot " + std::to_string(i + 1), actual.snapshots[i],
                                             expected.pictures[i], actual.pictures[i]));
    if (actual.screen != expected.screen || actual.pictures.back() != expected.pictures.back())
        found.push_back(
            ScreenDifference("the last screen", actual.screen, expected.pictures.back(), actual.pictures.back()));
    return found;
}

TEST_P(RecordedGame, LeavesWhatItExpects) {
    const Recording recording = ReadRecording(GetParam());
    const Replayed run = Play(recording);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    if (RecordMode()) {
        // A run with faults is not written, or a broken replay would become the expectation. Its
        // pictures are still printed.
        if (run.faults.empty()) WriteExpectations(recording, run.outcome);
        for (std::size_t i = 0; i < run.outcome.pictures.size(); ++i)
            std::cout << PictureName(i, run.outcome.pictures.size()) << ":\n" << run.outcome.pictures[i];
        return;
    }
    for (const std::string& difference : Differences(recording.expected, run.outcome)) ADD_FAILURE() << difference;
}

// A test's name may not hold signs such as "-" or a blank, so these become "_". Names must also be
// unique: "a-b.rec" and "a_b.rec" would clash.
std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).stem().string();
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return name;
}

// The directory is read when the test program starts, so a new recording needs no new build.
INSTANTIATE_TEST_SUITE_P(Recordings, RecordedGame, ::testing::ValuesIn(RecordingFiles()), TestName);

// The check itself, on a copy of a recording whose expectations were tampered
// with: its failure names the screen and shows the picture expected and the
// one the game drew.
TEST(ReplayCheck, ATamperedScreenShowsTheExpectedAndTheActualPicture) {
    const Recording original = ReadRecording(std::string(VARDELUNE_RECORDINGS) + "/layout_switch.rec");
    // Four snapshots and the last screen, which makes the indexes 1 and 2 used below snapshots.
    ASSERT_EQ(original.expected.pictures.size(), 5u);
    const Replayed run = Play(original);
    ASSERT_TRUE(run.faults.empty());
    // The untouched recording must agree first; otherwise a difference found below could come from
    // something else than the tampering.
    ASSERT_TRUE(Differences(original.expected, run.outcome).empty());

    std::string moved = original.expected.pictures[1];
    // One character for another, so the row keeps its width.
    moved.replace(moved.find('|'), 1, "@");
    // Each case changes the picture or the hash but not both, so each comparison has to find its
    // difference alone.
    const struct {
        const char* what;
        std::size_t snapshot;
        std::string hash, picture;
    } cases[] = {
        {"a cell of its picture", 1, original.expected.snapshots[1], moved},
        {"its hash", 2, "0123456789abcdef", original.expected.pictures[2]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recording tampered = original;
        tampered.expected.snapshots[c.snapshot] = c.hash;
        tampered.expected.pictures[c.snapshot] = c.picture;
        const std::vector<std::string> found = Differences(tampered.expected, run.outcome);
        // Exactly one message: the tampering must not spill over to the other screens.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], "snapshot " + std::to_string(c.snapshot + 1) + " differs (now " +
                                run.outcome.snapshots[c.snapshot] + ")\nexpected:\n" + c.picture + "actual:\n" +
                                run.outcome.pictures[c.snapshot]);
    }
}

}  // namespace
}  // namespace replay
