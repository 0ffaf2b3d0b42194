#pragma once

#include <filesystem>

namespace kavrena {

// True only for an existing regular file (a folder does not count).
bool FileExists(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);
// Removes a file or a symbolic link itself, never a folder.
bool RemoveFile(const std::filesystem::path& path);
// Renames `from` over `to` in one step.
bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Read-only means the owner-write bit is clear; read from the mode bits, so it holds for
// root too.
bool IsReadOnly(const std::filesystem::path& path);
// Adds the owner-write bit and keeps the others.
bool ClearReadOnly(const std::filesystem::path& path);

}  // namespace kavrena
