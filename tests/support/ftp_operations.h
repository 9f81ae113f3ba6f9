// The FTP operations on the game's settings file as the tests call them, each
// with a deadline well ahead, keeping what the latest one found wrong with the
// settings; and a settings file put in place.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "ftp/ftp_wininet.h"
#include "scores/global.h"

namespace ftp_test {

inline std::string lastProblem;

inline platform::FtpDeadline Soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(30); }

template <typename Operation>
auto WithContext(Operation operation) {
    FTPWininet::FtpContext context{Global::SettingsPath, Soon(), {}};
    auto result = operation(context);
    lastProblem = context.problem;
    return result;
}
inline bool FtpUpload(const std::string& localPath) {
    return WithContext([&](auto& context) { return FTPWininet::FtpUpload(context, localPath); });
}
inline bool FtpFileExists(const std::string& name) {
    return WithContext([&](auto& context) { return FTPWininet::FtpFileExists(context, name); });
}
inline platform::FtpServer Settings() { return FTPWininet::FtpSettings(Global::SettingsPath).server; }

inline std::string FtpSection(const std::string& host, const std::string& user, const std::string& password) {
    return "[Ftp]\r\nHost=" + host + "\r\nUser=" + user + "\r\nPassword=" + password + "\r\n";
}

constexpr std::filesystem::perms OwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

inline void Put(const std::string& path, const std::string& bytes, std::filesystem::perms mode = OwnerOnly) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    std::filesystem::permissions(path, mode);
}

}  // namespace ftp_test
