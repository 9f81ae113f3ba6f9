/*
 * Each call reads the whole file afresh and leaves the parsing to the ini functions, keeping
 * nothing in between; a write is a read, an edit in memory and a replacement of the file.
 */
#include "platform/ini_profile.h"

#include "platform/ini_file.h"
#include "platform/system.h"

namespace platform {

std::string IniProfile::GetString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::string& fallback) {
    std::string text;
    if (system().ReadFile(path, text, MaxSettingsFileBytes) != FileRead::Ok) return fallback;
    return ini::Lookup(text, section, key).value_or(fallback);
}

FileChange IniProfile::WriteString(const std::string& path, const std::string& section, const std::string& key,
                                   const std::string& value) {
    std::string text;
    FileRead read = system().ReadFile(path, text, MaxSettingsFileBytes);
    if (read == FileRead::Failed) return {false, read.reason};
    if (read == FileRead::TooLarge) return {false, SettingsFileTooLarge};
    // A missing file counts as empty text, so what gets written is just the section header and the
    // key.
    if (read == FileRead::Missing) text.clear();
    return system().ReplaceFile(path, ini::WithValue(text, section, key, value));
}

}  // namespace platform
