#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/File.h"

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

// The file a path names now (links followed); size -1 when there is none.
FileIdentity IdentityOf(const std::filesystem::path& path);
// Makes a folder's entries (a file just created or renamed in it) survive a power cut.
bool SyncFolder(const std::filesystem::path& folder);
// A folder made, with its parents, readable by its owner alone where it is new.
bool MakePrivateFolder(const std::filesystem::path& folder);

// The user's folders for what a program keeps between runs, and for settings.
std::filesystem::path StateFolder();
std::filesystem::path ConfigFolder();
// A named setting of the environment, when it is set and not empty.
std::optional<std::string> EnvironmentValue(const char* name);

// Seconds since 1970 and its local date and time as "YYYY-MM-DD HH:MM:SS".
std::int64_t SecondsNow();
std::string LocalTimeText(std::int64_t seconds);

}  // namespace kavrena
