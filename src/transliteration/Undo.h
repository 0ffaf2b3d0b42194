#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "journal/Journal.h"

namespace kavrena {

enum class RestoreOutcome { Restored, AlreadyAsBefore, Refused };

struct RestoreReport {
    std::filesystem::path path;
    RestoreOutcome outcome = RestoreOutcome::AlreadyAsBefore;
    std::string reason;  // UTF-8, Russian; set when refused
};

// Takes a run's changes back, newest first. A file is restored only while its tags are
// exactly what the run wrote and it is still the file the run wrote; any other file is
// left alone and named with the reason. Each restore is a store like any other and is
// told to `journal` first (the undo's own journal), so it can be undone in turn.
std::vector<RestoreReport> UndoRun(const JournalContents& run, WriteObserver* journal);

}  // namespace kavrena
