#pragma once

#include <string>
#include <vector>

#include "journal/Journal.h"
#include "transliteration/BatchRun.h"
#include "transliteration/Settings.h"
#include "transliteration/Undo.h"

namespace kavrena {

// A run as the command line and the window make it: journaled, then the journal kept
// within its cap, as the settings say. `folders`: renamed at the end when the settings say
// to rename.
struct JournaledRun {
    BatchResult result;
    std::string runName;  // empty when nothing was written or no journal was kept
    PruneResult pruned;
    bool journalFlushed = true;
};

JournaledRun TransliterateJournaled(const FileListSource& list, TID3v1& id3v1, TID3v2& id3v2,
                                    const Settings& settings, const std::string& folder,
                                    const ReportFile& reportFile = {},
                                    const StopRequested& stopRequested = {},
                                    const std::vector<std::filesystem::path>& folders = {});

struct UndoResult {
    std::string error;         // why nothing was undone (UTF-8, Russian)
    std::string run;           // the run undone
    std::string undoRun;       // the undo's own journal, which can be undone in turn
    bool interrupted = false;  // the run was killed: what it wrote is undone
    std::vector<std::uint8_t> unknownKinds;
    std::vector<RestoreReport> files;
    PruneResult pruned;

    int Refused() const;
};

// Undoes the named run, or with no name the newest one not undone yet.
UndoResult UndoNamedRun(const std::string& name, const Settings& settings);

// The outcome in a line or two; the files left alone are for the caller to list.
std::string UndoMessage(const UndoResult& undo);
// The notes on the journal a run leaves: pruned runs, a run larger than the cap.
std::vector<std::string> PruneNotes(const PruneResult& pruned, const Settings& settings);

SyncPolicy SyncPolicyOf(const Settings& settings);

}  // namespace kavrena
