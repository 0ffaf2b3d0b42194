#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"

namespace kavrena {

// True only for an existing regular file (a folder does not count).
bool FileExists(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);
// Removes a file or a symbolic link itself, never a folder.
bool RemoveFile(const std::filesystem::path& path);
// Renames `from` over `to` in one step.
bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Gives the file or folder at `from` the name `to` in one step; fails, touching nothing,
// when something already has that name.
bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Read-only means the owner-write bit is clear; read from the mode bits, so it holds for
// root too. On Windows it is the read-only attribute.
bool IsReadOnly(const std::filesystem::path& path);
// Adds the owner-write bit and keeps the others (clears the attribute, keeps the others).
bool ClearReadOnly(const std::filesystem::path& path);

// The folder a path lies in; "." for a bare name.
std::filesystem::path FolderHolding(const std::filesystem::path& path);
// The names in `folder` that begin with `prefix` (a quick look: no entry is examined).
std::vector<std::string> NamesStartingWith(const std::filesystem::path& folder,
                                           std::string_view prefix);
// The identity of the regular file at `path`; none for anything else, a link included.
std::optional<FileId> RegularFileIdAt(const std::filesystem::path& path);
// Brings a folder's entries to disk, so that a rename in it survives a power cut (Windows
// writes a rename through itself).
bool SyncFolder(const std::filesystem::path& folder);
// A write past the process's file size limit then fails as a write error instead of
// killing the process.
void IgnoreFileSizeLimitSignal();

// The volumes a run wrote to, each brought to disk once at its end: far cheaper than a
// flush after every file written in place. Windows flushes a volume only for an
// administrator: there each file is flushed at the end, by its path.
class VolumeFlush {
  public:
    // Notes the volume of `file`, an open file this run wrote, under `key`.
    void Add(const File& file, std::size_t key);
    // Flushes every volume noted; the keys of the files on those that failed.
    std::vector<std::size_t> Flush();

  private:
    struct Volume {
        std::uint64_t id;
        std::filesystem::path folder;  // one on the volume; on Windows the file itself
        std::vector<std::size_t> keys;
    };
    std::vector<Volume> volumes_;
};
// The file a path names now (links followed); size -1 when there is none.
FileIdentity IdentityOf(const std::filesystem::path& path);
// What a path names itself, a file, a folder or a link (links not followed); size -1 when
// nothing has that name. A rename keeps it.
FileIdentity EntryIdentityOf(const std::filesystem::path& path);
// A folder made, with its parents, readable by its owner alone where it is new.
bool MakePrivateFolder(const std::filesystem::path& folder);

// The user's folders for what a program keeps between runs, and for settings.
std::filesystem::path StateFolder();
std::filesystem::path ConfigFolder();
// The settings file and the journal folder under those folders as the user's shell writes
// them, and the command that shows the manual (empty where none is installed), for the help.
struct PlacesForHelp {
    std::string_view settings;
    std::string_view journal;
    std::string_view manual;
};
PlacesForHelp HelpPlaces();
// A named setting of the environment, when it is set and not empty.
std::optional<std::string> EnvironmentValue(const char* name);

// Seconds since 1970 and its local date and time as "YYYY-MM-DD HH:MM:SS".
std::int64_t SecondsNow();
std::string LocalTimeText(std::int64_t seconds);

}  // namespace kavrena
