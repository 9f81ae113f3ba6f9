#include "platform/ini_file.h"

#include <vector>

#include "platform/text.h"

namespace platform::ini {
namespace {

using text::Trim;

constexpr std::size_t None = std::string_view::npos;

struct Line {
    std::string text;       // without its line break
    std::string lineBreak;  // "\r\n", "\n", "\r", or empty on a last line without one
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        if (end == None) {
            lines.push_back({std::string(text), ""});
            break;
        }
        std::size_t breakLength = text.substr(end, 2) == "\r\n" ? 2 : 1;
        lines.push_back({std::string(text.substr(0, end)), std::string(text.substr(end, breakLength))});
        text.remove_prefix(end + breakLength);
    }
    return lines;
}

// The name a "[section]" line opens; nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    return Trim(line.substr(0, line.find(']')));
}

// The key of a "key=value" line (a line that is not a header). A comment line
// needs no case of its own: its key begins with ";" and matches no name asked for.
std::optional<std::string_view> KeyName(std::string_view line) {
    line = Trim(line);
    std::size_t equals = line.find('=');
    if (equals == None) return std::nullopt;
    return Trim(line.substr(0, equals));
}

// Line indexes of the first section named `section` (its header and the line
// after its last) and of `key` in it; None for what is missing.
struct Place {
    std::size_t header = None;
    std::size_t end = None;
    std::size_t key = None;
};

Place Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Place place;
    for (std::size_t i = 0; i < lines.size() && place.end == None; ++i) {
        if (auto name = SectionName(lines[i].text)) {
            if (place.header != None) place.end = i;
            else if (text::EqualNoCase(*name, section)) place.header = i;
        } else if (place.header != None && place.key == None) {
            if (auto keyName = KeyName(lines[i].text); keyName && text::EqualNoCase(*keyName, key)) place.key = i;
        }
    }
    if (place.end == None) place.end = lines.size();
    return place;
}

}  // namespace

std::optional<std::string> Lookup(std::string_view text, std::string_view section, std::string_view key) {
    std::vector<Line> lines = SplitLines(text);
    Place place = Find(lines, section, key);
    if (place.key == None) return std::nullopt;
    std::string_view line = lines[place.key].text;
    std::string_view value = Trim(line.substr(line.find('=') + 1));
    bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (quoted) value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::string WithValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
    std::vector<Line> lines = SplitLines(text);
    std::string newBreak = "\r\n";
    for (const Line& line : lines)
        if (!line.lineBreak.empty()) {
            newBreak = line.lineBreak;
            break;
        }

    Place place = Find(lines, section, key);
    if (place.key != None) {
        Line& line = lines[place.key];
        line.text = std::string(*KeyName(line.text)) + "=" + std::string(value);
    } else {
        std::string keyLine = std::string(key) + "=" + std::string(value);
        if (place.header != None) {
            std::size_t after = place.end;  // after the section's last line that is not blank
            while (after > place.header + 1 && Trim(lines[after - 1].text).empty()) --after;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), {keyLine, newBreak});
        } else {
            if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back({"", newBreak});
            std::string header = "[";
            header.append(section).append("]");
            lines.push_back({header, newBreak});
            lines.push_back({keyLine, newBreak});
        }
    }

    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        result += lines[i].text;
        bool needsBreak = lines[i].lineBreak.empty() && i + 1 < lines.size();
        result += needsBreak ? newBreak : lines[i].lineBreak;
    }
    return result;
}

}  // namespace platform::ini
