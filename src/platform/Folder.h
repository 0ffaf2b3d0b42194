#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace kavrena {

struct FolderEntry {
    enum class Kind { File, Folder, Other };
    std::filesystem::path path;  // the folder's path as given, joined with the entry's name
    Kind kind;                   // of what the entry leads to, links followed
    bool isLink;
};

// Every entry of `folder` but "." and "..", in no set order, at any path length. False,
// with the reason in `error`, when the folder cannot be read to its end.
bool ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                std::error_code& error);

}  // namespace kavrena
