/*
 * Transliterates the selected entries of a file list. Each file is opened once, its ID3v2 and then
 * its ID3v1 tag are transliterated and stored, and the file is closed and may then be renamed; a
 * report for each file goes to the caller. RunState carries what must outlive one file: recovery
 * visits, written files still to flush, names a preview promised, and folders whose entries were
 * renamed. After the loop, renames and written data are flushed, flush failures not already told
 * are added, folders are renamed deepest first, and the closing message is built from the counts
 * and reasons.
 */
#include "transliteration/BatchRun.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "platform/Console.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/SafeReplace.h"
#include "platform/WriteObserver.h"
#include "transliteration/Renames.h"
#include "transliteration/Transliteration.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kID3v2NotWritten = "тег ID3v2 не записан";
constexpr std::string_view kID3v1NotWritten = "тег ID3v1 не записан";
constexpr std::string_view kID3v2NotRead = "тег ID3v2 не прочитан";
constexpr std::string_view kID3v1NotRead = "тег ID3v1 не прочитан";
constexpr std::string_view kReadOnly = "файл только для чтения";
constexpr std::string_view kCannotOpenForReading = "файл не открывается для чтения";
constexpr std::string_view kNotFlushed = "записанное не удалось сохранить на диске";
constexpr std::string_view kID3v2Written = "тег ID3v2 записан";
constexpr std::string_view kID3v1Written = "тег ID3v1 записан";
constexpr std::string_view kMarkCleared = "отметка «только для чтения» с файла снята";
constexpr std::string_view kRenamesNotFlushed = "новые имена не удалось сохранить на диске";

// Pairs a tag problem with the reason told for it; a problem absent from kProblemReasons gives no
// reason.
struct ProblemReason {
    TagProblem problem;
    std::string_view reason;
};
constexpr ProblemReason kProblemReasons[] = {
    {TagProblem::InvalidSize, "тег ID3v2 не записан: размер в заголовке тега повреждён"},
    {TagProblem::EncryptedFrame, "тег ID3v2 не записан: в нём есть зашифрованный кадр"},
    {TagProblem::UnreadableCompressed, "тег ID3v2 не записан: сжатый кадр не распаковывается"},
    {TagProblem::ReadError, "тег ID3v2 не записан: ошибка чтения файла"},
};

// The file both passes work on, and why it could not be opened for writing, if it could not.
struct OpenFile {
    File file;
    // The error of the failed read-write open, kept for the reason given when a tag cannot be
    // stored.
    FileError notWritable = FileError::None;
    // Set once either tag is stored; only then is the file queued for flushing.
    bool written = false;
};

std::string Because(std::string_view what, FileError error) {
    return std::string(what) + ": " + std::string(ReasonOf(error));
}

std::string WhyNotWritten(std::string_view what, const OpenFile& open, const RunOptions& options) {
    // A store the journal refused did not touch the file: that is the reason to tell.
    if (options.journal != nullptr) {
        if (const std::string refused = options.journal->WhyRefused(); !refused.empty())
            return std::string(what) + ": журнал отмены не записан: " + refused;
    }
    // After a journal refusal, the reason comes from the file's own error, then its read-only
    // mark, then the error of the read-write open. A file that was writable and still failed with
    // no error gets the unknown-error text.
    const File& file = open.file;
    if (file.Error() != FileError::None) return Because(what, file.Error());
    if (file.IsReadOnly()) return std::string(what) + ": " + std::string(kReadOnly);
    return Because(what, file.IsWritable() ? FileError::Other : open.notWritable);
}

void Fail(FileReport& report, std::string reason) {
    if (report.outcome == FileOutcome::Failed) return;  // the first cause is the one to tell
    report.outcome = FileOutcome::Failed;
    report.reason = std::move(reason);
}

// A preview tells what a run would do to the file, writing nothing.
void Previewed(FileReport& report) {
    // A failure from the other pass is never overwritten by a success.
    if (report.outcome != FileOutcome::Failed) report.outcome = FileOutcome::Transliterated;
}

void Written(OpenFile& open, FileReport& report, bool& tagWritten) {
    open.written = true;
    tagWritten = true;
    if (report.outcome != FileOutcome::Failed) report.outcome = FileOutcome::Transliterated;
}

// A tag of a version the program does not know, or longer than the file, stays as it is and
// fails nothing; the user still learns that the file holds it.
void NoteUntouched(const TID3v2& tag, FileReport& report) {
    if (!tag.Exists) return;
    std::string why;
    // These are the version and size checks of CanRewrite; a tag refused only for its Problem adds
    // no fact here.
    if (tag.Version < 2 || tag.Version > 4) {
        why = "версия ID3v2." + std::to_string(tag.Version) + " программе неизвестна";
    } else if (tag.TotalSize <= 0) {
        why = "его заявленный размер больше самого файла";
    } else {
        return;
    }
    report.facts.push_back({FactKind::Untouched, "тег ID3v2 оставлен как есть: " + why});
}

void RunID3v2Pass(TID3v2& tag, OpenFile& open, FileReport& report, const RunOptions& options) {
    File& file = open.file;
    // The error is cleared at each pass, so what one pass met is not read as the other's.
    file.ClearError();
    tag.KeepFrames = options.keepFrames;
    tag.Observer = options.journal;
    const bool loaded = tag.Load(file);
    if (file.Error() != FileError::None) {  // nothing is written from a tag read in part
        Fail(report, Because(kID3v2NotRead, file.Error()));
        return;
    }
    // No tag loaded is not a failure; the ID3v1 pass still runs.
    if (!loaded) return;
    if (const std::string_view reason = UnreadableTagReason(tag); !reason.empty()) {
        Fail(report, std::string(reason));
        return;
    }
    if (!CanRewrite(tag)) {
        NoteUntouched(tag, report);
        return;
    }
    // The texts before transliteration are kept so that ID3v2Facts can compare them with the new
    // ones.
    std::array<std::string, kTransliteratedID3v2Fields.size()> before;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const ID3v2Field& field = kTransliteratedID3v2Fields[i];
        before[i] = tag.*field.text;
        (tag.*field.set)(Transliterate(tag.*field.text, options.translit));
    }
    const std::vector<Fact> facts = ID3v2Facts(tag, before, options.dryRun);
    report.facts.insert(report.facts.end(), facts.begin(), facts.end());
    if (options.dryRun) {
        Previewed(report);
    } else if (file.IsWritable() && tag.Store(file, report.path)) {
        Written(open, report, report.id3v2Written);
    } else {
        Fail(report, WhyNotWritten(kID3v2NotWritten, open, options));
    }
}

void RunID3v1Pass(TID3v1& tag, OpenFile& open, FileReport& report, const RunOptions& options) {
    File& file = open.file;
    file.ClearError();
    tag.Observer = options.journal;
    // Unlike in the ID3v2 pass, a failed load always fails the file, with whatever error the read
    // left.
    if (!tag.Load(file)) {
        Fail(report, Because(kID3v1NotRead, file.Error()));
        return;
    }
    if (!tag.Exists) return;
    std::array<std::string, kTransliteratedID3v1Fields.size()> before;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const ID3v1Field& field = kTransliteratedID3v1Fields[i];
        before[i] = (tag.*field.get)();
        (tag.*field.set)(Transliterate(before[i], options.translit));
    }
    const std::vector<Fact> facts = ID3v1Facts(tag, before, tag.LyricsExists, options.dryRun);
    report.facts.insert(report.facts.end(), facts.begin(), facts.end());
    if (options.dryRun) {
        Previewed(report);
        return;
    }
    // The record may be written into a read-only file: its mark is cleared for it.
    const bool writable = (file.IsWritable() && !file.IsReadOnly()) || file.MakeWritable();
    // When MakeWritable fails, Store is not tried, and WhyNotWritten reports the file's error or
    // its read-only mark.
    if (writable && tag.Store(file, report.path)) {
        Written(open, report, report.id3v1Written);
    } else {
        Fail(report, WhyNotWritten(kID3v1NotWritten, open, options));
    }
}

// Held from the first read to the last write. What may be read but not written is still
// read, so that the user learns which tag could not be written, and why.
bool OpenForBothPasses(OpenFile& open, FileReport& report, const RunOptions& options) {
    // A preview opens nothing for writing.
    if (options.dryRun) {
        // In a preview, a failed read open ends the file with no tag read.
        if (open.file.Open(report.path, OpenMode::ReadDenyWrite)) return true;
        Fail(report, Because(kCannotOpenForReading, open.file.Error()));
        return false;
    }
    if (open.file.Open(report.path, OpenMode::ReadWriteDenyAll)) return true;
    open.notWritable = open.file.Error();
    // Only a permission or read-only file system failure falls back to a read-only open; a locked
    // or missing file fails at once, with the reason alone.
    const bool mayRead = open.notWritable == FileError::NoPermission ||
                         open.notWritable == FileError::ReadOnlyFileSystem;
    if (!mayRead) {
        Fail(report, std::string(ReasonOf(open.notWritable)));
        return false;
    }
    // notWritable stays set, so a tag that has to be stored reports that error unless the file
    // shows its own error or read-only mark first.
    if (open.file.Open(report.path, OpenMode::ReadDenyAll)) return true;
    Fail(report, Because(kCannotOpenForReading, open.file.Error()));
    return false;
}

// A failed file may still have had one tag written, and the ID3v1 store takes the
// read-only mark off: the reason says all that happened to it.
void TellWhatWasWritten(FileReport& report, bool markCleared) {
    // Only a failed file's reason is extended.
    if (report.outcome != FileOutcome::Failed) return;
    if (report.id3v2Written) report.reason.append("; ").append(kID3v2Written);
    if (report.id3v1Written) report.reason.append("; ").append(kID3v1Written);
    if (markCleared) report.reason.append("; ").append(kMarkCleared);
}

// What a run keeps from one file to the next.
struct RunState {
    RecoveryOncePerFolder recovery;  // after runs killed halfway
    VolumeFlush flush;               // of the files written, by their index in the list
    PromisedNames promised;          // the names a preview gave
    std::set<fs::path> renamedIn;    // folders whose entries the run renamed
};

void GiveLatinName(FileReport& report, const RunOptions& options, RunState& state) {
    const RenameResult renamed =
        RenameToLatin(report.path, report.folder, options.translit, options.journal,
                      options.dryRun ? &state.promised : nullptr);
    if (!renamed.error.empty()) {
        Fail(report, renamed.error);
        return;
    }
    // An empty target with no error leaves the report as it is.
    if (renamed.to.empty()) return;
    report.renamedTo = renamed.to;
    report.facts.push_back(
        {FactKind::Renamed, std::string(report.folder ? "имя папки: " : "имя файла: ") +
                                QuotedName(PathText(report.path.filename())) + " -> " +
                                QuotedName(PathText(renamed.to.filename()))});
    // The folder holding the new name is queued so that FlushRenames can bring the rename to disk;
    // a preview queues nothing.
    if (!options.dryRun) state.renamedIn.insert(FolderHolding(renamed.to));
}

FileReport TransliterateFile(const fs::path& item, const fs::path& path, TID3v1& id3v1,
                             TID3v2& id3v2, const RunOptions& options, RunState& state,
                             std::size_t key) {
    // A file starts as NoTags, and a pass moves it to Transliterated or Failed.
    FileReport report{item, path, FileOutcome::NoTags, {}, {}};
    OpenFile open;
    if (!OpenForBothPasses(open, report, options)) return report;
    // Taken before the ID3v1 pass, which may clear the mark.
    const bool wasReadOnly = open.file.IsReadOnly();
    RunID3v2Pass(id3v2, open, report, options);
    RunID3v1Pass(id3v1, open, report, options);
    // Worked out before Close, while IsOpen still holds.
    const bool markCleared = wasReadOnly && open.file.IsOpen() && !open.file.IsReadOnly();
    // The flush needs the open file's id and path, so it is queued before Close. key is the item's
    // list index, which comes back if the flush fails.
    if (open.written && open.file.IsOpen()) state.flush.Add(open.file, key);
    // The tags are stored; Windows renames no file that is open.
    open.file.Close();
    // A file that failed is not renamed.
    if (options.rename && report.outcome != FileOutcome::Failed)
        GiveLatinName(report, options, state);
    // Called after the rename, so that a rename failure also gets the note of what was written
    // before it.
    TellWhatWasWritten(report, markCleared);
    return report;
}

void Tell(FileReport report, BatchResult& result, const ReportFile& reportFile) {
    // renamed counts every told report with a new name, files and folders alike.
    if (!report.renamedTo.empty()) ++result.renamed;
    if (reportFile) reportFile(report);
    // Only failures are kept in the result; reportFile sees every report.
    if (report.outcome == FileOutcome::Failed) result.failures.push_back(std::move(report));
}

// The renames of the run are on disk before it says it is done.
void FlushRenames(RunState& state, BatchResult& result, const ReportFile& reportFile) {
    for (const fs::path& folder : state.renamedIn) {
        if (!SyncFolder(folder))
            Tell({folder, folder, FileOutcome::Failed, std::string(kRenamesNotFlushed), {}}, result,
                 reportFile);
    }
    state.renamedIn.clear();
}

// Deepest first, so that no rename moves a folder still to come.
std::vector<fs::path> DeepestFirst(std::vector<fs::path> folders) {
    // Depth is the number of path components; for example, C:\a\b has four: the root name, the
    // root directory, a and b.
    const auto depth = [](const fs::path& path) { return std::distance(path.begin(), path.end()); };
    std::sort(folders.begin(), folders.end(), [&](const fs::path& a, const fs::path& b) {
        // Ties are ordered by path, so equal paths sit next to each other and unique removes the
        // duplicates.
        return depth(a) != depth(b) ? depth(a) > depth(b) : a < b;
    });
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

void RenameFolders(const RunOptions& options, RunState& state, BatchResult& result,
                   const ReportFile& reportFile) {
    for (const fs::path& folder : DeepestFirst(options.folders)) {
        FileReport report{folder, folder, FileOutcome::Transliterated, {}, {}};
        report.folder = true;
        GiveLatinName(report, options, state);
        // A folder that keeps its name without an error is not told.
        if (report.renamedTo.empty() && report.outcome != FileOutcome::Failed) continue;
        Tell(std::move(report), result, reportFile);
        // Its parent may be renamed next: the rename is brought to disk now.
        FlushRenames(state, result, reportFile);
    }
}

void CountLosses(const FileReport& report, BatchResult& result) {
    const auto has = [&](FactKind kind) {
        return std::any_of(report.facts.begin(), report.facts.end(),
                           [&](const Fact& fact) { return fact.kind == kind; });
    };
    if (has(FactKind::Dropped)) ++result.withDroppedFrames;
    if (has(FactKind::Changed) || has(FactKind::Cut) || has(FactKind::Unshown))
        ++result.withOtherLosses;
}

// "в 1 файле", "в 12 файлах", "в 21 файле".
std::string InFiles(int count) {
    // The singular is taken for counts ending in 1, except those ending in 11: 1 and 21 are
    // singular, 11 and 12 plural.
    const bool one = count % 10 == 1 && count % 100 != 11;
    return "в " + std::to_string(count) + (one ? " файле" : " файлах");
}

}  // namespace

std::string_view ReasonOf(FileError error) {
    switch (error) {
        case FileError::NotFound:
            return kReasonNotFound;
        case FileError::NoPermission:
            return "нет прав доступа";
        case FileError::ReadOnlyFileSystem:
            return "файловая система только для чтения";
        case FileError::DiskFull:
            return "нет места на диске";
        case FileError::NameTooLong:
            return "слишком длинное имя файла";
        case FileError::TooLarge:
            return "файл превысил допустимый размер";
        case FileError::Locked:
            return "файл занят другой программой";
        case FileError::Changed:
            return "файл изменён другой программой";
        case FileError::ReadError:
            return "ошибка чтения";
        case FileError::WriteError:
            return "ошибка записи";
        // None and Other share the unknown-error text.
        case FileError::None:
        case FileError::Other:
            break;
    }
    return "неизвестная ошибка";
}

fs::path ItemPath(const fs::path& folder, const fs::path& item) {
    return folder / item;
}

bool CanRewrite(const TID3v2& tag) {
    // A tag with a Problem, an unknown version or a size of zero or less is left unwritten.
    return tag.Exists && tag.Problem == TagProblem::None && tag.Version >= 2 && tag.Version <= 4 &&
           tag.TotalSize > 0;
}

std::string_view UnreadableTagReason(const TID3v2& tag) {
    if (!tag.Exists) return {};
    // The first entry matching the tag's problem gives the reason; None, and any problem not
    // listed, give an empty view.
    for (const ProblemReason& entry : kProblemReasons) {
        if (entry.problem == tag.Problem) return entry.reason;
    }
    return {};
}

BatchResult TransliterateSelected(const FileListSource& list, TID3v1& id3v1, TID3v2& id3v2,
                                  const ShowMessage& showMessage, const ReportFile& reportFile,
                                  const RunOptions& options) {
    BatchResult result;
    RunState state;
    const int count = list.ItemCount();
    for (int index = 0; index < count; ++index) {
        if (!list.IsSelected(index)) continue;
        ++result.selected;
        // Once a stop is seen, every later selected item is counted in selected but not in done,
        // so the summary can tell how many were left.
        if (result.stopped || (options.stopRequested && options.stopRequested())) {
            result.stopped = true;
            continue;  // counted, not touched
        }
        const fs::path item = list.ItemText(index);
        const fs::path path = ItemPath(list.Folder(), item);
        // A preview writes nothing, not even what a killed run left to finish.
        if (!options.dryRun) state.recovery.Visit(path);
        // The list index is the key the flush returns for a file whose write did not reach the
        // disk.
        FileReport report = TransliterateFile(item, path, id3v1, id3v2, options, state,
                                              static_cast<std::size_t>(index));
        ++result.done;
        // Only files that were transliterated count toward the loss totals.
        if (report.outcome == FileOutcome::Transliterated) CountLosses(report, result);
        Tell(std::move(report), result, reportFile);
    }
    FlushRenames(state, result, reportFile);
    // What was written in place is on disk before the run says it is done.
    for (std::size_t index : state.flush.Flush()) {
        const fs::path item = list.ItemText(static_cast<int>(index));
        FileReport report{
            item, ItemPath(list.Folder(), item), FileOutcome::Failed, std::string(kNotFlushed), {}};
        // A file that has already failed keeps its first reason; the flush failure is not added
        // twice.
        const auto told = [&](const FileReport& failure) { return failure.path == report.path; };
        if (std::any_of(result.failures.begin(), result.failures.end(), told)) continue;
        if (reportFile) reportFile(report);
        result.failures.push_back(std::move(report));
    }
    // Folders are renamed only after every file has been handled, and not at all in a stopped run.
    if (options.rename && !result.stopped) RenameFolders(options, state, result, reportFile);
    if (showMessage) showMessage(ClosingMessage(result), std::string(kApplicationTitle));
    return result;
}

bool HoldsUntouchedTag(const FileReport& report) {
    return std::any_of(report.facts.begin(), report.facts.end(),
                       [](const Fact& fact) { return fact.kind == FactKind::Untouched; });
}

bool IsNote(const Fact& fact) {
    return fact.kind != FactKind::Transliterated;
}

std::string LossSummary(const BatchResult& result, bool preview) {
    std::string text;
    if (result.withDroppedFrames > 0)
        text = InFiles(result.withDroppedFrames) + (preview ? " будут удалены" : " удалены") +
               " картинки и другие кадры";
    if (result.withOtherLosses > 0)
        text += (text.empty() ? "" : "; ") + InFiles(result.withOtherLosses) +
                (preview ? " поля потеряют" : " поля потеряли") + " часть текста";
    // InFiles always begins with a lowercase letter that takes two UTF-8 bytes; those bytes are
    // swapped for its capital.
    if (!text.empty()) text.replace(0, 2, "В");  // a capital to start the line
    return text;
}

std::string ClosingReport(const BatchResult& result) {
    std::string text = ClosingMessage(result);
    if (const std::string losses = LossSummary(result); !losses.empty())
        text.append("\n").append(losses).append(".");
    return text;
}

std::string ClosingSummary(const BatchResult& result) {
    if (result.stopped) {
        std::string text = "Транслитерация остановлена: обработано файлов " +
                           std::to_string(result.done) + " из " + std::to_string(result.selected) +
                           ", остальные не тронуты.";
        // failures holds file, folder and flush failures alike.
        if (!result.failures.empty())
            text += " Файлов с ошибками: " + std::to_string(result.failures.size()) + ".";
        return text;
    }
    if (result.failures.empty()) return std::string(kAllDoneMessage);
    return "Не все файлы транслитированы. Файлов с ошибками: " +
           std::to_string(result.failures.size()) + " из " + std::to_string(result.selected) + ".";
}

std::string ClosingMessage(const BatchResult& result) {
    std::string text = ClosingSummary(result);
    for (const FileReport& failure : result.failures) {
        // Each failure adds a line with its item, as listed, and its reason.
        text.append("\n").append(PathText(failure.item)).append(" — ").append(failure.reason);
    }
    return text;
}

}  // namespace kavrena
