/*
 * Works on bytes without a locale or any state. The comparisons fold case through AsciiLower, so
 * only A to Z match their small letters, and Trim takes its idea of a blank from the caller.
 */
#include "platform/text.h"

#include <algorithm>
#include <charconv>

namespace platform::text {

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Without the cast, a byte above 127 would be negative where char is signed, and count as blank.
bool IsSpaceOrBelow(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trim(std::string_view text, bool (*isBlank)(char)) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // Still a view into the caller's characters, so it must not outlive them.
    return text;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Given both ends, std::equal also finds texts of different length unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool LessNoCase(std::string_view a, std::string_view b) {
    // A text that is the start of a longer one comes first: "ab" before "ABC".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127;
    });
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    // from_chars takes a "-" but no "+"; a "+" before a "-" stays and fails.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    int32_t value = 0;
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // Stopping early fails too: "12x" parses 12 but leaves "x".
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
    const bool separated = directory.empty() || directory.ends_with('/') || directory.ends_with('\\');
    std::string path(directory);
    if (!separated) path += '/';
    return path.append(name);
}

}  // namespace platform::text
