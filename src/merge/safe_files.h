// Changes to the files of the login directory that a crash or a reader in
// the middle never sees half done.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace merge {

// Replace the file at `path` with `bytes`: a hidden temporary file beside it,
// written and flushed to disk, renamed over it, the directory flushed. A file
// replaced keeps its mode and, where allowed, its owner. On failure the old
// file is untouched and `error` says why.
bool ReplaceFileSafely(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// Move `file` into `folder` (created when missing) under its own name, or
// with ".1", ".2"... appended when that name is taken there: nothing already
// in the folder is replaced. The new path, or an empty one with `error` set.
std::filesystem::path MoveAside(const std::filesystem::path& file, const std::filesystem::path& folder,
                                std::string& error);

// Flush a directory's entries to disk, after renames and removals in it.
void SyncDirectory(const std::filesystem::path& directory);

}  // namespace merge
