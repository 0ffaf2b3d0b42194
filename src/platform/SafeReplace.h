#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"

namespace kavrena {

// Gives `file`, open for writing under `path`, the content `head` followed by its own bytes
// from `keepFrom` to its end, so that the path shows the old content or the whole new one
// at every moment, a crash included. The new content is built beside the file and takes its
// place in one step, with the file's mode, owner, extended attributes and flags; a file with
// more than one name, or with anything a new file could not get, is written through its own
// name instead, from a journal a later run finishes from. Nothing is put in place when
// another program changed, moved or removed the file after it was opened.
//
// On success `file` is the file now at `path`, still open and locked. On failure the file
// is as it was, `file` stays open, and file.Error() tells why.
bool ReplaceContent(File& file, const std::filesystem::path& path, std::string_view head,
                    std::int64_t keepFrom);

// Clears up after runs killed halfway in `folder`: their hidden temporary files that no
// process holds are removed, and a file written through its own name is finished from its
// journal.
void RecoverInterruptedWrites(const std::filesystem::path& folder);

// RecoverInterruptedWrites for the folder of each file a run takes, once for each folder.
class RecoveryOncePerFolder {
  public:
    // Before the file is first opened.
    void Visit(const std::filesystem::path& file);

  private:
    std::vector<std::filesystem::path::string_type> done_;
};

}  // namespace kavrena
