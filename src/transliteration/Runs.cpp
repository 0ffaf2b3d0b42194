/*
 * Wraps a transliteration batch and an undo in the undo journal, and turns their results into
 * Russian messages. TransliterateJournaled opens a JournalWriter, hands it to
 * TransliterateSelected only when journaling is on, finishes it, then prunes older runs to the
 * size cap. UndoNamedRun picks a run, reads its journal, replays it through UndoRun under a
 * journal of its own, and prunes the same way. UndoMessage and PruneNotes read only the result
 * structs.
 */
#include "transliteration/Runs.h"

#include "Version.h"

#include <algorithm>

#include "platform/Console.h"
#include "platform/FileSystem.h"

namespace kavrena {
namespace {

// The undoes field is empty for a plain run and holds the undone run's name for an undo, which is
// how an undo journal points at its run.
RunHeader HeaderFor(const std::string& folder, const std::string& undoes, bool keepFrames) {
    return {SecondsNow(), std::string(kVersion), folder, undoes, keepFrames};
}

// An empty name means the newest undoable run by LastUndoableRun; otherwise only an exact name
// match counts, and none is returned when nothing matches.
std::optional<RunSummary> ChosenRun(const std::string& name) {
    const std::vector<RunSummary> runs = ListRuns(JournalFolder());
    if (name.empty()) return LastUndoableRun(runs);
    for (const RunSummary& run : runs) {
        if (run.name == name) return run;
    }
    return std::nullopt;
}

}  // namespace

// BeforeRebuild, and any value outside the listed cases, falls through to
// SyncPolicy::BeforeRebuild.
SyncPolicy SyncPolicyOf(const Settings& settings) {
    switch (settings.journalSync) {
        case JournalSync::EndOfRun:
            return SyncPolicy::EndOfRun;
        case JournalSync::EveryFile:
            return SyncPolicy::EveryFile;
        case JournalSync::BeforeRebuild:
            break;
    }
    return SyncPolicy::BeforeRebuild;
}

JournaledRun TransliterateJournaled(const FileListSource& list, TID3v1& id3v1, TID3v2& id3v2,
                                    const Settings& settings, const std::string& folder,
                                    const ReportFile& reportFile,
                                    const StopRequested& stopRequested,
                                    const std::vector<std::filesystem::path>& folders) {
    // The writer exists even with journaling off; only the pointer given in options decides
    // whether the run reports its writes to it.
    JournalWriter journal(JournalFolder(), HeaderFor(folder, {}, settings.keepFrames),
                          SyncPolicyOf(settings));
    RunOptions options;
    options.keepFrames = settings.keepFrames;
    options.journal = settings.journal ? &journal : nullptr;
    options.stopRequested = stopRequested;
    options.translit = settings.Translit();
    options.rename = settings.rename;
    if (settings.rename) options.folders = folders;
    JournaledRun run;
    run.result = TransliterateSelected(list, id3v1, id3v2, {}, reportFile, options);
    run.journalFlushed = journal.Finish();
    run.runName = journal.RunName();
    // Pruning runs only when this run left a named journal, and that run is named so it is the one
    // kept.
    if (!run.runName.empty())
        run.pruned = PruneRuns(JournalFolder(), settings.journalCap, run.runName);
    return run;
}

int UndoResult::Refused() const {
    return static_cast<int>(std::count_if(files.begin(), files.end(), [](const RestoreReport& f) {
        return f.outcome == RestoreOutcome::Refused;
    }));
}

UndoResult UndoNamedRun(const std::string& name, const Settings& settings) {
    UndoResult undo;
    const std::optional<RunSummary> run = ChosenRun(name);
    if (!run) {
        undo.error = name.empty() ? "нечего отменять: в журнале нет прогона, который можно отменить"
                                  : "в журнале нет прогона " + name;
        return undo;
    }
    undo.run = run->name;
    const std::optional<JournalContents> contents = ReadJournal(run->path);
    // A run still in progress is refused even when its journal reads, since its file is still
    // being written.
    if (run->inProgress || !contents) {
        undo.error = "журнал прогона " + run->name +
                     (run->inProgress ? " занят: прогон ещё идёт" : " не читается");
        return undo;
    }
    // A damaged tail or a missing finish mark still allows the undo: whatever was recorded is
    // restored.
    undo.interrupted = contents->damagedTail || !contents->finished;
    undo.unknownKinds = contents->unknownKinds;
    JournalWriter journal(JournalFolder(), HeaderFor(run->header.folder, run->name, false),
                          SyncPolicyOf(settings));
    // The undo leaves a journal even when every file was already as before: it is what
    // marks its run as undone.
    if (settings.journal && !journal.Start()) {
        undo.error = journal.Error();
        return undo;
    }
    undo.files = UndoRun(*contents, settings.journal ? &journal : nullptr);
    // Unlike TransliterateJournaled, the result of Finish is not kept here.
    journal.Finish();
    undo.undoRun = journal.RunName();
    if (!undo.undoRun.empty())
        undo.pruned = PruneRuns(JournalFolder(), settings.journalCap, undo.undoRun);
    return undo;
}

std::vector<std::string> PruneNotes(const PruneResult& pruned, const Settings& settings) {
    std::vector<std::string> notes;
    if (pruned.removed > 0)
        notes.push_back("Журнал: удалено старых прогонов: " + std::to_string(pruned.removed) +
                        " (" + SizeText(pruned.freed) + "), чтобы журнал не превышал " +
                        SizeText(settings.journalCap) + ".");
    // Left above the cap means the kept run alone exceeds it, e.g. a 12 MB run under a 10 MB cap.
    if (pruned.left > settings.journalCap)
        notes.push_back("Журнал: этот прогон один больше предела " + SizeText(settings.journalCap) +
                        "; он сохранён, более старые удалены.");
    return notes;
}

std::string UndoMessage(const UndoResult& undo) {
    if (!undo.error.empty()) return "Отменить не удалось: " + undo.error + ".";
    std::string text;
    if (undo.interrupted)
        text += "Прогон " + undo.run + " был прерван: возвращено всё, что он успел записать.\n";
    // With 2 of 5 files refused the message reads "не восстановлено файлов: 2 из 5".
    const int refused = undo.Refused();
    if (refused == 0) {
        text += "Прогон " + undo.run + " отменён.";
    } else {
        text += "Прогон " + undo.run +
                " отменён не полностью: не восстановлено файлов: " + std::to_string(refused) +
                " из " + std::to_string(undo.files.size()) + ".";
    }
    return text;
}

}  // namespace kavrena
