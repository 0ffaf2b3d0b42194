#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "journal/Journal.h"

namespace kavrena {

enum class RestoreOutcome { Restored, AlreadyAsBefore, Refused };

struct RestoreReport {
    std::filesystem::path path;  // where the file is now; for a rename, the new name
    RestoreOutcome outcome = RestoreOutcome::AlreadyAsBefore;
    std::string reason;  // UTF-8, Russian; set when refused
    // A rename: the name it had before the run, and whether a folder has it.
    std::filesystem::path oldName;
    bool folder = false;
};

// Takes a run's changes back, newest first: a file's tags and its rename, folders' renames,
// each in the order that finds the thing where the change after it left it. A file is
// restored only while its tags are exactly what the run wrote and it is still the file the
// run wrote; a rename is undone only while the same file or folder has the new name and the
// old one is free. Anything else is left alone and named with the reason; what it holds
// is then looked for under the name it kept. Each change back is told to `journal` first
// (the undo's own journal), so it can be undone in turn.
std::vector<RestoreReport> UndoRun(const JournalContents& run, WriteObserver* journal);

}  // namespace kavrena
