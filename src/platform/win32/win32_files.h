// The file helpers the Windows backends share: a path's parts, whole writes,
// and a new file beside another that is to take its place.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// The part of a path before its last slash or backslash ("." for a bare name).
std::string ParentOf(const std::string& path);
// The part after the last slash, backslash or drive colon.
std::string NameOf(const std::string& path);

// What GetLastError() tells, in the system's words (without the final full stop).
std::string LastErrorText();

// Every byte of `bytes` to the file (a HANDLE), going on after short writes.
bool WriteAll(void* file, std::string_view bytes);

// A new file beside `path` that no file has yet, opened for writing, made
// owner-only when asked; its name is stored in `temp`. INVALID_HANDLE_VALUE,
// with the reason in GetLastError(), when none can be made.
void* CreateTempBeside(const std::string& path, bool ownerOnly, std::string& temp);

}  // namespace platform::win32
