// A file far larger than any the game writes, made in an instant: a real
// start, then a hole up to its size, which costs no disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace e2e {

inline void MakeHugeFile(const std::filesystem::path& path, const std::string& start, std::uintmax_t size) {
    std::ofstream(path, std::ios::binary) << start;
    std::filesystem::resize_file(path, size);
}

// The real start of a huge table: lines enough to cost memory when parsed.
inline std::string ManyLines(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\r\n";
    return text;
}

}  // namespace e2e
