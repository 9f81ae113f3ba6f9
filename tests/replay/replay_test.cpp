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

// Any value other than exactly "1" leaves the mode off, as does a missing variable.
bool RecordMode() {
    const char* value = std::getenv("VARDELUNE_RECORD");
    return value != nullptr && std::string(value) == "1";
}

// Console input as typed: characters, and <Name> for the keys that have none.
void Type(platform::memory::MemoryConsole& console, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In "a<F2>" the "<" at 1 and the ">" at 4 enclose the name "F2". A "<" with no ">" after
        // it is typed as an ordinary character.
        const std::size_t close = text.find('>', i);
        if (text[i] == '<' && close != std::string::npos) {
            const std::string name = text.substr(i + 1, close - i - 1);
            if (name == "Enter") console.TypeKey(vk::Return, '\r');
            else if (name == "Esc") console.TypeKey(vk::Escape, 27);
            else if (name.size() >= 2 && name[0] == 'F') console.TypeKey(vk::F(std::stoi(name.substr(1))));
            else throw std::runtime_error("unknown key <" + name + ">");
            // Lands on the ">", which the loop's own step then passes.
            i = close;
        } else {
            console.TypeText(text.substr(i, 1));
        }
    }
}

std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    // An empty file gives no lines at all, and a CR LF at the end adds no empty line after it.
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            // The note makes a missing last line break show up as a difference in the comparison.
            lines.push_back(bytes.substr(start) + " (no CR LF at the end)");
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Found by its extension, so the replay does not depend on the file's name. Empty when the run
// left no such file.
std::string SettingsFileOf(const platform::memory::TempSystem& system) {
    for (const auto& entry : fs::directory_iterator(system.Directory()))
        if (entry.path().extension() == ".ini") return entry.path().string();
    return {};
}

// The key must match in case and start the line, and section headings are ignored. A missing key
// and an empty value both give "".
std::string ValueOf(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

struct Replayed {
    Outcome outcome;
    // Each snapshot adds one picture and one hash together, so pictures[i] belongs to
    // outcome.snapshots[i]; the last screen has no partner there.
    std::vector<std::string> pictures;  // at each snapshot, then the last screen
    std::vector<std::string> faults;    // what went wrong with the replay itself
};

// Everything is put on the twins' clock before RunProgram starts, since that call returns only
// when the game is over. The callbacks then act on the console and keys while the program runs,
// and the files and the last screen are read afterwards.
Replayed Play(const Recording& recording) {
    Replayed run;
    platform::memory::Twins twins;
    std::size_t eventsRun = 0;
    if (recording.seed) {
        twins.clock.At(SeedTime, [&] {
            // Seeding after a frog was placed or a dialog opened would leave part of the game to
            // the program's own seed, and the replay would differ from run to run.
            if (ConsoleScreen::SavedScreens() != 0 || !(Vardelune::State.Frog == platform::COORD{0, 0}))
                run.faults.push_back("the seed came too late: a dialog was open or a frog placed");
            Vardelune::SeedRandom(*recording.seed);
        });
    }
    for (const Event& event : recording.events) {
        // Each callback carries its own copy of the event; the rest is captured by reference and
        // lives until Play returns.
        twins.clock.At(event.at, [&, event] {
            ++eventsRun;
            switch (event.kind) {
            case Event::Type: Type(twins.console, event.what); break;
            case Event::Down: twins.keys.Press(MovementKey(event.what)); break;
            case Event::Up: twins.keys.Release(MovementKey(event.what)); break;
            case Event::Snapshot:
                // Snapshots leave the colours out, so a change of colour alone does not alter
                // them.
                run.outcome.snapshots.push_back(ScreenHash(twins.console.Cells(), false));
                run.pictures.push_back(ScreenPicture(twins.console.Cells()));
                break;
            }
        });
    }
    try {
        const Vardelune::Outcome ended = Vardelune::RunProgram();
        run.outcome.exitCode = ended.exitCode;
        if (!ended.failure.empty()) run.faults.push_back("the program failed: " + ended.failure);
    } catch (const platform::memory::ScriptEnded&) {
        // The exit code keeps its default of 0 in this case, so the fault is what tells such a run
        // from a good one.
        run.faults.push_back("the program was still running when the recording ended");
    }
    // Events after the program's end never run; without this check a game that ended too soon
    // could pass.
    if (eventsRun != recording.events.size())
        run.faults.push_back("the program ended at " + std::to_string(twins.clock.Now()) + " s, before " +
                             std::to_string(recording.events.size() - eventsRun) + " of the recording's events");

    std::string bytes;
    // A missing HS.txt leaves no score lines, the same as an empty one.
    if (twins.system.ReadFile(twins.system.PathOf("HS.txt"), bytes) == platform::FileRead::Ok)
        run.outcome.scoreLines = Lines(bytes);
    std::string settings;
    const std::string settingsFile = SettingsFileOf(twins.system);
    if (!settingsFile.empty()) twins.system.ReadFile(settingsFile, settings);
    // Just the keys the recording names are looked up. To record a new one, its "expect setting"
    // line must be in the file first, with any value.
    for (const auto& [key, value] : recording.expected.settings)
        run.outcome.settings.emplace_back(key, ValueOf(Lines(settings), key));
    run.outcome.screen = ScreenHash(twins.console.Cells(), true);
    run.pictures.push_back(ScreenPicture(twins.console.Cells()));
    return run;
}

std::vector<std::string> RecordingFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(VARDELUNE_RECORDINGS))
        if (entry.path().extension() == ".rec") files.push_back(entry.path().string());
    // Directories are listed in no fixed order; sorting keeps the order of the tests stable.
    std::sort(files.begin(), files.end());
    return files;
}

class RecordedGame : public ::testing::TestWithParam<std::string> {};

TEST_P(RecordedGame, LeavesWhatItExpects) {
    const Recording recording = ReadRecording(GetParam());
    const Replayed run = Play(recording);
    // Faults fail the test in record mode too.
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    if (RecordMode()) {
        // A faulty run must not become the new expectation, so the file then stays as it was; the
        // pictures are printed either way.
        if (run.faults.empty()) WriteExpectations(recording, run.outcome);
        for (std::size_t i = 0; i < run.pictures.size(); ++i)
            std::cout << (i + 1 < run.pictures.size() ? "snapshot " + std::to_string(i + 1) : "last screen") << ":\n"
                      << run.pictures[i];
        return;
    }
    const Outcome& expected = recording.expected;
    EXPECT_EQ(run.outcome.exitCode, expected.exitCode);
    EXPECT_EQ(run.outcome.settings, expected.settings);
    EXPECT_EQ(run.outcome.scoreLines, expected.scoreLines) << "HS.txt";
    EXPECT_EQ(run.outcome.snapshots.size(), expected.snapshots.size());
    // Runs to the shorter of the two lists; a difference in length has already been reported
    // above.
    for (std::size_t i = 0; i < std::min(run.outcome.snapshots.size(), expected.snapshots.size()); ++i)
        EXPECT_EQ(run.outcome.snapshots[i], expected.snapshots[i]) << "snapshot " << i + 1 << ":\n" << run.pictures[i];
    EXPECT_EQ(run.outcome.screen, expected.screen) << "the last screen:\n" << run.pictures.back();
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).stem().string();
    // Test names may hold letters, digits and underscores, so "a-b.rec" becomes "a_b". Names must
    // stay distinct after this, so "a_b.rec" could not stand beside it.
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return name;
}

// Each file becomes a test of its own, so a new recording needs no change here.
INSTANTIATE_TEST_SUITE_P(Recordings, RecordedGame, ::testing::ValuesIn(RecordingFiles()), TestName);

}  // namespace
}  // namespace replay
