// A recorded game: the script that plays it (seed, timed key states, console
// input) and what it must leave behind. The text format is described in
// tests/recordings/README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace replay {

struct Event {
    enum Kind { Type, Down, Up, Snapshot };
    double at = 0;  // seconds on the program's clock
    Kind kind = Type;
    std::string what;  // the text typed, or the key's name
};

// What a run left behind, or what it must leave.
struct Outcome {
    int exitCode = 0;
    std::vector<std::pair<std::string, std::string>> settings;  // key, value ("" when missing)
    std::vector<std::string> scoreLines;                        // HS.txt, line by line
    std::vector<std::string> snapshots;                         // hashes of the characters at each snapshot
    std::string screen;                                         // hash of the last screen, characters and colours
    std::vector<std::string> pictures;  // the screens as text at each snapshot, then the last one
};

struct Recording {
    std::string path;
    std::vector<std::string> scriptLines;  // every line before the first expectation, as written
    std::optional<uint64_t> seed;
    std::vector<Event> events;
    Outcome expected;
};

// The file beside a recording that holds its expected screens as text, for
// the reader: "x.rec" keeps them in "x.screens".
std::string ScreensPath(const std::string& recordingPath);

// Throws std::runtime_error naming the file and line of a malformed line. The
// expected pictures come from the screens file (none when it is missing).
Recording ReadRecording(const std::string& path);

// Rewrites the file's expectations from `outcome`, keeping the script above
// them, and its screens file.
void WriteExpectations(const Recording& recording, const Outcome& outcome);

// The virtual-key code of a movement key's name: Left, Right, Up, Down or a letter; -1 when unknown.
int MovementKey(const std::string& name);

}  // namespace replay
