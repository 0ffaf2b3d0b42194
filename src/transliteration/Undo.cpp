#include "transliteration/Undo.h"

#include <algorithm>
#include <map>
#include <optional>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "platform/FileSystem.h"
#include "platform/SafeReplace.h"
#include "transliteration/BatchRun.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGone = "файла больше нет";
constexpr std::string_view kCannotRead = "файл не открывается для чтения";
constexpr std::string_view kOtherFile = "под этим именем теперь другой файл";
constexpr std::string_view kChanged =
    "теги изменились после прогона (файл переписан другой программой?)";
constexpr std::string_view kNotWritten =
    "не удалось записать (файл занят другой программой или нет прав на запись)";
constexpr std::string_view kNotWrittenReadOnly = "не удалось записать: файл только для чтения";
constexpr std::string_view kNotRecorded = "журнал отмены не записан";
constexpr std::string_view kFolderGone = "папки под новым именем больше нет";
constexpr std::string_view kOtherFolder = "под новым именем теперь другая папка";
constexpr std::string_view kOldNameTaken = "старое имя занято";
constexpr std::string_view kNotRenamed = "старое имя вернуть не удалось";

// Where the bytes a change concerns lie in a file of the given size.
std::int64_t RegionStart(FileRegion region, std::int64_t fileSize, std::int64_t length) {
    return region == FileRegion::Start ? 0 : fileSize - length;
}

bool HoldsAt(const File& file, std::int64_t at, std::string& bytes) {
    return at >= 0 && at + std::ssize(bytes) <= file.Size() && file.ReadExactAt(at, bytes);
}

enum class State { New, Old, Other };

struct Look {
    State state = State::Other;
    FileIdentity identity;
    std::string written;  // the bytes the run wrote, when the file still holds them
};

Look LookAt(const File& file, const WriteRecord& change) {
    Look look;
    look.identity = file.Identity();
    const std::int64_t size = look.identity.size;
    // Nothing is written for a file found as before, so its length need not match: an
    // earlier change of the same file may already be undone.
    std::string old(change.oldBytes.size(), '\0');
    if (HoldsAt(file, RegionStart(change.region, size, std::ssize(old)), old) &&
        old == change.oldBytes) {
        look.state = State::Old;
        return look;
    }
    std::string written(static_cast<std::size_t>(std::max<std::int64_t>(change.newLength, 0)),
                        '\0');
    if (size == change.sizeAfter &&
        HoldsAt(file, RegionStart(change.region, size, change.newLength), written) &&
        DigestOfSized(written) == change.newHash) {
        look.state = State::New;
        look.written = std::move(written);
    }
    return look;
}

// The file under the path must be the one the run left there.
bool SameFileAsWritten(const WriteRecord& change, const FileIdentity& now) {
    if (change.after && change.written.value_or(false)) return now.SameFile(*change.after);
    // Killed before it could say: a file written in place keeps its inode; a rebuilt one
    // is known by its bytes alone.
    return change.rebuild || now.SameFile(change.before);
}

bool PutBack(File& file, const fs::path& path, const WriteRecord& change, const Look& look) {
    if (change.region == FileRegion::End) {
        const std::int64_t at = look.identity.size - change.newLength;
        return ReplaceEndOfFile(file, at, look.written, change.oldBytes);
    }
    if (std::ssize(change.oldBytes) == change.newLength) return OverwriteTag(file, change.oldBytes);
    // The file starts with the tag the run wrote, so the rebuild puts the old tag in its place.
    return RewriteFile(file, path, change.oldBytes);
}

FileError ErrorOf(const File& file) {
    return file.Error() == FileError::None ? FileError::Other : file.Error();
}

// Open for writing when it can be, so that nobody writes the file between the look and the
// write; else only for reading, which tells whether it needs writing at all. Why it could
// not be written, or FileError::None.
FileError OpenForChange(File& file, const fs::path& path, const WriteRecord& change) {
    const OpenMode mode = change.region == FileRegion::End ? OpenMode::ReadWriteDenyWrite
                                                           : OpenMode::ReadWriteDenyAll;
    if (file.Open(path, mode)) return FileError::None;
    const FileError error = ErrorOf(file);
    file.Open(path, OpenMode::ReadDenyWrite);
    return error;
}

std::string NotWritten(FileError error, const File& file) {
    // The mark is what the user can change, whatever the system or the store said.
    if (file.IsOpen() && file.IsReadOnly()) return std::string(kNotWrittenReadOnly);
    if (error == FileError::Other) return std::string(kNotWritten);
    return "не удалось записать: " + std::string(ReasonOf(error));
}

// Undoes one change; an empty reason when the file is as it was before it. Once a newer
// change of the file is undone, the file is known: the identity it had after an older one
// is gone if the newer one rebuilt it.
std::string UndoChange(const fs::path& path, const WriteRecord& change, WriteObserver* journal,
                       bool& restored) {
    if (IdentityOf(path).size < 0) return std::string(kGone);
    File file;
    const FileError notWritable = OpenForChange(file, path, change);
    if (!file.IsOpen()) return std::string(kCannotRead);
    const Look look = LookAt(file, change);
    if (look.state == State::Old) return {};
    if (look.state == State::Other) return std::string(kChanged);
    if (!restored && !SameFileAsWritten(change, look.identity)) return std::string(kOtherFile);

    const bool rebuild =
        change.region == FileRegion::Start && std::ssize(change.oldBytes) != change.newLength;
    const PlannedWrite planned{path,         look.identity,   change.region,
                               look.written, change.oldBytes, rebuild};
    if (journal != nullptr && !journal->BeforeWrite(planned)) return std::string(kNotRecorded);
    FileError error = notWritable;
    if (error == FileError::None && !PutBack(file, path, change, look)) error = ErrorOf(file);
    if (journal != nullptr) journal->AfterWrite(planned, error == FileError::None);
    if (error != FileError::None) return NotWritten(error, file);
    restored = true;
    return {};
}

// The file as it would be once its newer changes are undone: its length, and the bytes
// known to stand at its start and at its end.
struct Expected {
    std::int64_t size = 0;
    std::optional<std::string> start;
    std::optional<std::string> end;
};

std::optional<std::string> RegionBytes(const File& file, const Expected& expected,
                                       FileRegion region, std::int64_t length) {
    const std::optional<std::string>& known =
        region == FileRegion::Start ? expected.start : expected.end;
    if (known) {
        if (std::ssize(*known) < length) return std::nullopt;
        const auto count = static_cast<std::size_t>(length);
        return region == FileRegion::Start ? known->substr(0, count)
                                           : known->substr(known->size() - count);
    }
    // Undoing a change at one end moves nothing at the other, counted from its own end.
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), '\0');
    if (!HoldsAt(file, RegionStart(region, file.Size(), length), bytes)) return std::nullopt;
    return bytes;
}

// Whether every change of one file can be undone, before any is: a file is restored whole
// or not at all.
std::string CheckChanges(const fs::path& path, const std::vector<const WriteRecord*>& changes) {
    if (IdentityOf(path).size < 0) return std::string(kGone);
    File file;
    if (!file.Open(path, OpenMode::ReadDenyWrite)) return std::string(kCannotRead);
    Expected expected{file.Size(), std::nullopt, std::nullopt};
    bool undone = false;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        const WriteRecord& change = **it;
        const auto old = RegionBytes(file, expected, change.region, std::ssize(change.oldBytes));
        if (old && *old == change.oldBytes) continue;
        const auto written = RegionBytes(file, expected, change.region, change.newLength);
        if (expected.size != change.sizeAfter || !written ||
            DigestOfSized(*written) != change.newHash)
            return std::string(kChanged);
        if (!undone && !SameFileAsWritten(change, file.Identity())) return std::string(kOtherFile);
        undone = true;
        expected.size = change.before.size;
        (change.region == FileRegion::Start ? expected.start : expected.end) = change.oldBytes;
    }
    return {};
}

// Restores one file's changes: all of them or none.
RestoreReport UndoFile(const fs::path& path, const std::vector<const WriteRecord*>& changes,
                       WriteObserver* journal) {
    RestoreReport report{path, RestoreOutcome::AlreadyAsBefore, {}, {}, false};
    if (std::string reason = CheckChanges(path, changes); !reason.empty()) {
        report.outcome = RestoreOutcome::Refused;
        report.reason = std::move(reason);
        return report;
    }
    bool restored = false;
    // Newest first: each change is undone on the file as the next one found it.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        std::string reason = UndoChange(path, **change, journal, restored);
        if (!reason.empty()) {
            report.outcome = RestoreOutcome::Refused;
            report.reason = std::move(reason);
            return report;
        }
    }
    if (restored) report.outcome = RestoreOutcome::Restored;
    return report;
}

// `path` moved along with `from`, when it is `from` or lies in it.
fs::path Moved(const fs::path& path, const fs::path& from, const fs::path& to) {
    auto [rest, end] = std::mismatch(path.begin(), path.end(), from.begin(), from.end());
    if (end != from.end()) return path;
    fs::path moved = to;
    for (; rest != path.end(); ++rest)
        moved /= *rest;
    return moved;
}

// Where what the run named is now: moved by the run's renames after it, then by what the
// undo has moved back so far. A rename the undo could not take back leaves it moved.
class Whereabouts {
  public:
    explicit Whereabouts(const std::vector<RenameRecord>& renames) {
        for (const RenameRecord& rename : renames) {
            if (rename.renamed.value_or(true)) renames_.push_back(&rename);
        }
        std::sort(
            renames_.begin(), renames_.end(),
            [](const RenameRecord* a, const RenameRecord* b) { return a->sequence < b->sequence; });
    }

    fs::path Now(const fs::path& path, std::uint64_t sequence) const {
        fs::path now = path;
        for (const RenameRecord* rename : renames_) {
            if (rename->sequence > sequence) now = Moved(now, rename->from, rename->to);
        }
        for (const auto& [from, to] : movedBack_)
            now = Moved(now, from, to);
        return now;
    }

    void MovedBack(const fs::path& from, const fs::path& to) { movedBack_.emplace_back(from, to); }

  private:
    std::vector<const RenameRecord*> renames_;
    std::vector<std::pair<fs::path, fs::path>> movedBack_;
};

// Whether `now` is what the rename gave its new name: the file or folder it renamed, or the
// file that the changes after it (the run's, or this undo's) rebuilt under that name.
bool RenamedOne(const FileIdentity& now, const RenameRecord& rename, const JournalContents& run,
                const std::vector<FileIdentity>& restoredThere) {
    if (now.size < 0) return false;
    if (now.SameFile(rename.identity)) return true;
    for (const WriteRecord& change : run.writes) {
        if (change.sequence > rename.sequence && change.path == rename.to && change.after &&
            now.SameFile(*change.after))
            return true;
    }
    return std::any_of(restoredThere.begin(), restoredThere.end(),
                       [&](const FileIdentity& restored) { return now.SameFile(restored); });
}

RestoreReport UndoRename(const RenameRecord& rename, const JournalContents& run, Whereabouts& where,
                         const std::vector<FileIdentity>& restoredThere, WriteObserver* journal) {
    const fs::path now = where.Now(rename.to, rename.sequence);
    const fs::path old = now.parent_path() / rename.from.filename();
    RestoreReport report{now, RestoreOutcome::AlreadyAsBefore, {}, old, rename.folder};
    const auto refuse = [&](std::string_view reason) {
        report.outcome = RestoreOutcome::Refused;
        report.reason = reason;
        return report;
    };
    const FileIdentity atNew = EntryIdentityOf(now);
    const FileIdentity atOld = EntryIdentityOf(old);
    if (!RenamedOne(atNew, rename, run, restoredThere)) {
        // Killed before the rename, or the rename failed unrecorded: nothing to take back.
        if (atOld.size >= 0 && atOld.SameFile(rename.identity)) {
            where.MovedBack(now, old);
            return report;
        }
        if (atNew.size < 0) return refuse(rename.folder ? kFolderGone : kGone);
        return refuse(rename.folder ? kOtherFolder : kOtherFile);
    }
    if (atOld.size >= 0) return refuse(kOldNameTaken);
    const PlannedRename back{now, old, atNew, rename.folder};
    if (journal != nullptr && !journal->BeforeRename(back)) return refuse(kNotRecorded);
    const bool renamed = RenameWithoutReplacing(now, old);
    if (journal != nullptr) journal->AfterRename(back, renamed);
    if (!renamed) return refuse(kNotRenamed);
    where.MovedBack(now, old);
    report.outcome = RestoreOutcome::Restored;
    return report;
}

// One file's changes, or one rename, at the place of its newest change in the run.
struct Step {
    std::uint64_t newest = 0;
    std::uint64_t first = 0;  // where its report stands
    const RenameRecord* rename = nullptr;
    fs::path path;
    std::vector<const WriteRecord*> changes;
};

std::vector<Step> StepsNewestFirst(const JournalContents& run) {
    std::vector<Step> steps;
    std::map<fs::path, std::size_t> stepOfPath;
    for (const WriteRecord& change : run.writes) {
        auto [found, added] = stepOfPath.try_emplace(change.path, steps.size());
        if (added) steps.push_back({change.sequence, change.sequence, nullptr, change.path, {}});
        Step& step = steps[found->second];
        step.newest = std::max(step.newest, change.sequence);
        step.changes.push_back(&change);
    }
    for (const RenameRecord& rename : run.renames) {
        if (rename.renamed.value_or(true))
            steps.push_back({rename.sequence, rename.sequence, &rename, {}, {}});
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& a, const Step& b) { return a.newest > b.newest; });
    return steps;
}

}  // namespace

std::vector<RestoreReport> UndoRun(const JournalContents& run, WriteObserver* journal) {
    Whereabouts where(run.renames);
    std::vector<std::pair<std::uint64_t, RestoreReport>> reports;
    std::map<fs::path, std::vector<FileIdentity>> restoredAt;
    // A write killed halfway is finished first, or its file would look changed by another.
    RecoveryOncePerFolder recovery;
    for (const Step& step : StepsNewestFirst(run)) {
        if (step.rename != nullptr) {
            const fs::path now = where.Now(step.rename->to, step.rename->sequence);
            reports.emplace_back(step.first,
                                 UndoRename(*step.rename, run, where, restoredAt[now], journal));
            continue;
        }
        const fs::path now = where.Now(step.path, step.newest);
        recovery.Visit(now);
        RestoreReport report = UndoFile(now, step.changes, journal);
        if (report.outcome == RestoreOutcome::Restored) restoredAt[now].push_back(IdentityOf(now));
        reports.emplace_back(step.first, std::move(report));
    }
    // Told in the order the run made its changes.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RestoreReport> told;
    for (auto& [sequence, report] : reports)
        told.push_back(std::move(report));
    return told;
}

}  // namespace kavrena
