/*
 * Turns a recording's text into a Recording and writes one back with new expectations.
 * ReadRecording goes through the file once, handing script lines to one parser and expectations to
 * another; both report a malformed line through a Reader that knows its path and number. Script
 * lines are also kept as they stood, so that WriteExpectations can put them back above what a run
 * left. The pictures live in a second file, whose path ScreensPath derives from the recording's.
 */
#include "replay/recording.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/types.h"

namespace replay {
namespace {

// The first word of `rest`, which is then what follows it and its blank.
std::string TakeWord(std::string& rest) {
    // Without a blank, `end` is npos: the whole text is the word and `rest` becomes empty. "at 1.5
    // type a b" gives "at" and leaves "1.5 type a b".
    const std::size_t end = rest.find(' ');
    std::string word = rest.substr(0, end);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    return word;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
    // from_chars stops at the first character that does not fit, so comparing `stop` with the end
    // refuses "12x". A number out of range sets `error`.
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

class Reader {
public:
    Reader(const std::string& path, int lineNumber) : path_(path), line_(lineNumber) {}
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(path_ + ":" + std::to_string(line_) + ": " + what);
    }

private:
    // Only a reference: the path must outlive the Reader, which ReadRecording makes anew for each
    // line.
    const std::string& path_;
    int line_;
};

void ReadScriptLine(const Reader& reader, std::string rest, Recording& recording) {
    const std::string word = TakeWord(rest);
    if (word == "seed") {
        uint64_t seed = 0;
        if (!ParseNumber(rest, seed)) reader.Fail("seed wants a whole number");
        recording.seed = seed;
        return;
    }
    if (word != "at") reader.Fail("unknown line \"" + word + "\"");
    Event event;
    // TakeWord also shortens `rest`, so the next call finds the event's kind.
    if (!ParseNumber(TakeWord(rest), event.at) || event.at < 0) reader.Fail("at wants a time in seconds");
    const std::string kind = TakeWord(rest);
    // Blanks inside what remains are kept, so typed text may hold several words.
    event.what = rest;
    if (kind == "type") {
        event.kind = Event::Type;
        if (event.what.empty()) reader.Fail("type wants text");
    } else if (kind == "down" || kind == "up") {
        event.kind = kind == "down" ? Event::Down : Event::Up;
        // Checked while reading, where the line can still be named; the replay looks the name up
        // again without a check.
        if (MovementKey(event.what) < 0) reader.Fail("unknown movement key \"" + event.what + "\"");
    } else if (kind == "snapshot") {
        event.kind = Event::Snapshot;
    } else {
        reader.Fail("unknown event \"" + kind + "\"");
    }
    recording.events.push_back(event);
}

void ReadExpectation(const Reader& reader, std::string rest, Outcome& expected) {
    const std::string kind = TakeWord(rest);
    if (kind == "exit") {
        if (!ParseNumber(rest, expected.exitCode)) reader.Fail("expect exit wants a number");
    } else if (kind == "setting") {
        const std::size_t equals = rest.find('=');
        // The first "=" splits, so a value may hold more of them. An empty value is allowed, as it
        // stands for a missing setting; an empty key is not.
        if (equals == std::string::npos || equals == 0) reader.Fail("expect setting wants key=value");
        expected.settings.emplace_back(rest.substr(0, equals), rest.substr(equals + 1));
    } else if (kind == "hs") {
        expected.scoreLines.push_back(rest);
    } else if (kind == "snapshot") {
        expected.snapshots.push_back(rest);
    } else if (kind == "screen") {
        expected.screen = rest;
    } else {
        reader.Fail("unknown expectation \"" + kind + "\"");
    }
}

}  // namespace

int MovementKey(const std::string& name) {
    namespace vk = platform::vk;
    if (name == "Left") return vk::Left;
    if (name == "Right") return vk::Right;
    if (name == "Up") return vk::Up;
    if (name == "Down") return vk::Down;
    // The cast matters because isupper is undefined for a negative char. A capital letter's
    // character code is also its virtual-key code.
    if (name.size() == 1 && std::isupper(static_cast<unsigned char>(name[0]))) return name[0];
    return -1;
}

std::string ScreensPath(const std::string& recordingPath) {
    return std::filesystem::path(recordingPath).replace_extension(".screens").string();
}

namespace {

// A screens file: for each picture a heading ("snapshot 1", ..., "last
// screen") and then its rows, one line each.
std::vector<std::string> ReadPictures(const std::string& path) {
    std::vector<std::string> pictures;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        std::string picture;
        // The row count is tested before getline, so the next picture's heading is not swallowed
        // as a row.
        for (int row = 0; row < platform::ScreenHeight && std::getline(file, line); ++row) picture += line + '\n';
        pictures.push_back(picture);
    }
    return pictures;
}

void WritePictures(const std::string& path, const std::vector<std::string>& pictures) {
    std::ostringstream text;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        text << (i + 1 < pictures.size() ? "snapshot " + std::to_string(i + 1) : "last screen") << '\n' << pictures[i];
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text.str();
    // Flushing here brings out a failed write while it can still be reported; the destructor would
    // hide it.
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

Recording ReadRecording(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    Recording recording;
    recording.path = path;
    bool inExpectations = false;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // The file is read in binary, so a CR LF line still carries its CR.
        if (line.ends_with('\r')) line.pop_back();
        const Reader reader(path, number);
        const bool expectation = line.starts_with("expect ");
        if (expectation) inExpectations = true;
        else if (inExpectations && !line.empty() && !line.starts_with('#'))
            reader.Fail("the script comes before the expectations");
        // Comments and empty lines of the script are kept too; those after the first expectation
        // are not, and vanish when the file is rewritten.
        if (!inExpectations) recording.scriptLines.push_back(line);
        if (line.empty() || line.starts_with('#')) continue;
        if (expectation) ReadExpectation(reader, line.substr(7), recording.expected);
        else ReadScriptLine(reader, line, recording);
    }
    recording.expected.pictures = ReadPictures(ScreensPath(path));
    return recording;
}

void WriteExpectations(const Recording& recording, const Outcome& outcome) {
    std::ostringstream text;
    for (const std::string& line : recording.scriptLines) text << line << '\n';
    text << "expect exit " << outcome.exitCode << '\n';
    for (const auto& [key, value] : outcome.settings) text << "expect setting " << key << '=' << value << '\n';
    for (const std::string& line : outcome.scoreLines) text << "expect hs " << line << '\n';
    for (const std::string& hash : outcome.snapshots) text << "expect snapshot " << hash << '\n';
    text << "expect screen " << outcome.screen << '\n';
    // Opening empties the file, so the whole text is put together first.
    std::ofstream file(recording.path, std::ios::binary | std::ios::trunc);
    file << text.str();
    if (!file.flush()) throw std::runtime_error("cannot write " + recording.path);
    WritePictures(ScreensPath(recording.path), outcome.pictures);
}

}  // namespace replay
