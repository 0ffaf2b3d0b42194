/*
 * Lists a folder's entries and sorts each one into a file, a folder or other. The kind follows
 * symbolic links, while a separate flag tells whether the entry is a link.
 */
#include "platform/Folder.h"

namespace kavrena {

namespace fs = std::filesystem;

bool ListFolder(const fs::path& folder, std::vector<FolderEntry>& entries, std::error_code& error) {
    entries.clear();
    error.clear();
    // An iteration error ends the loop and returns false, keeping the entries gathered so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        // Any per-entry status error is ignored, so an unreadable entry falls through to Other.
        const fs::file_type type = it->status(statusError).type();
        const FolderEntry::Kind kind = type == fs::file_type::regular ? FolderEntry::Kind::File
                                       : type == fs::file_type::directory
                                           ? FolderEntry::Kind::Folder
                                           : FolderEntry::Kind::Other;
        entries.push_back({it->path(), kind, it->is_symlink(statusError)});
    }
    return !error;
}

}  // namespace kavrena
