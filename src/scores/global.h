// Global: the state that outlives one game: the player-2 layout setting, the
// internet flag, the high-score table and the two players' direction queues;
// the settings file and "HS.txt" they are kept in between runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/direction_queue.h"

namespace Global {

// Player 2's key layout: 0 QWERTY, any other value AZERTY.
extern int32_t KeyboardP2;
// Whether the score table in use is the shared one from the server.
extern bool InternetOnline;
// The high-score table: lines of the form name, "=", score, best first.
extern std::vector<std::string> ScoreTable;
extern DirectionQueue DirectionQueueP1;
extern DirectionQueue DirectionQueueP2;

// Where the settings file and "HS.txt" are, chosen at start-up: beside the
// program when its directory can be written (a portable copy), else in the
// user's configuration and data directories (a copy installed system-wide).
extern std::string SettingsPath;
extern std::string ScorePath;
// The directory of the score file, ending in a separator: temporary copies of
// tables go there too.
std::string FilesDirectory();

// What went wrong with the files, in messages for the user, and whether a
// file could not be written at exit (the program then ends with exit code 1).
// Both are reset by the start-up hook.
extern std::vector<std::string> Problems;
extern bool WriteFailed;

// KeyboardP2 from section Config of the settings file; 0 when it is missing
// or not a number. A file too large to be a settings file is reported, and
// neither read nor written.
void LoadSettings();
void SaveSettings();
// ScoreTable from "HS.txt", or ten lines "Empty=0" when it is missing, cannot
// be read or is too large; such a file is reported and never written over.
// The tables that saves kept beside it while another game held its lock are
// merged in.
void LoadScoreTable();
// Writes ScoreTable to "HS.txt", then empties it. Under a lock on the file,
// a table that another game saved there since start-up and the kept tables
// are merged in first, and the kept ones then removed. While another game
// holds the lock, it waits and says so on the screen.
void SaveScoreTable();

// The table of two games that both started from one table: every entry of
// either (a line held by both as often as the one holding it most), best
// first by score (a line without one counts as 0, the entries of `onDisk`
// first among equals), as many lines as the longer table.
std::vector<std::string> MergedTable(const std::vector<std::string>& onDisk, const std::vector<std::string>& ours);

// Sets SettingsPath and ScorePath as the start-up hook does. With `takeOver`,
// files beside the program are copied into the user's folders where those
// have none yet; without it nothing is written, and the paths name the files
// the game would read (the ones beside the program while the user's folders
// have none).
void LocateFiles(bool takeOver);

// Settings, queues, table, in this order; shut-down saves in the same order.
void Startup();
void Shutdown();

// The settings file of an executable: its path with the extension (the text
// from the last "." of the file name) replaced by ".ini", or ".ini" appended.
std::string SettingsPathOf(std::string_view executablePath);

}  // namespace Global
