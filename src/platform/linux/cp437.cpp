/*
 * Printable ASCII maps to itself; other code points go through a reverse map built at the first
 * call.
 */
#include "platform/linux/cp437.h"

#include <unordered_map>

namespace platform::linux_os {

int Cp437FromUnicode(char32_t codePoint) {
    static const std::unordered_map<char32_t, int> bytes = [] {
        std::unordered_map<char32_t, int> table;
        // Counts down so that the lowest byte wins a repeated code point; 0 is never returned.
        for (int i = 255; i >= 1; --i) table[cp437::CodePoints[i]] = i;
        return table;
    }();
    if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
    auto found = bytes.find(codePoint);
    return found == bytes.end() ? -1 : found->second;
}

}  // namespace platform::linux_os
