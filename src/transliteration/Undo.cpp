#include "transliteration/Undo.h"

#include <map>
#include <optional>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "platform/FileSystem.h"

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
constexpr std::string_view kNotRecorded = "журнал отмены не записан";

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

bool PutBack(const WriteRecord& change, const Look& look) {
    const fs::path& path = change.path;
    if (change.region == FileRegion::End) {
        File file;
        const std::int64_t at = look.identity.size - change.newLength;
        return file.Open(path, OpenMode::ReadWriteDenyWrite) &&
               ReplaceEndOfFile(file, at, look.written, change.oldBytes);
    }
    if (std::ssize(change.oldBytes) == change.newLength) return OverwriteTag(path, change.oldBytes);
    // The file starts with the tag the run wrote, so the rebuild puts the old tag in its place.
    return RewriteFile(path, change.oldBytes);
}

// Undoes one change; an empty reason when the file is as it was before it. Once a newer
// change of the file is undone, the file is known: the identity it had after an older one
// is gone if the newer one rebuilt it.
std::string UndoChange(const WriteRecord& change, WriteObserver* journal, bool& restored) {
    if (IdentityOf(change.path).size < 0) return std::string(kGone);
    File file;
    if (!file.Open(change.path, OpenMode::ReadDenyWrite)) return std::string(kCannotRead);
    const Look look = LookAt(file, change);
    file.Close();
    if (look.state == State::Old) return {};
    if (look.state == State::Other) return std::string(kChanged);
    if (!restored && !SameFileAsWritten(change, look.identity)) return std::string(kOtherFile);

    const bool rebuild =
        change.region == FileRegion::Start && std::ssize(change.oldBytes) != change.newLength;
    const PlannedWrite planned{change.path,  look.identity,   change.region,
                               look.written, change.oldBytes, rebuild};
    if (journal != nullptr && !journal->BeforeWrite(planned)) return std::string(kNotRecorded);
    const bool written = PutBack(change, look);
    if (journal != nullptr) journal->AfterWrite(planned, written);
    if (!written) return std::string(kNotWritten);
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
std::string CheckChanges(const std::vector<const WriteRecord*>& changes) {
    const fs::path& path = changes.front()->path;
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

}  // namespace

std::vector<RestoreReport> UndoRun(const JournalContents& run, WriteObserver* journal) {
    // A file's changes in the order the run made them; files in the order first met.
    std::vector<RestoreReport> reports;
    std::map<fs::path, std::vector<const WriteRecord*>> changes;
    for (const WriteRecord& change : run.writes) {
        auto& list = changes[change.path];
        if (list.empty()) reports.push_back({change.path, RestoreOutcome::AlreadyAsBefore, {}});
        list.push_back(&change);
    }
    for (RestoreReport& report : reports) {
        const auto& list = changes[report.path];
        if (std::string reason = CheckChanges(list); !reason.empty()) {
            report.outcome = RestoreOutcome::Refused;
            report.reason = std::move(reason);
            continue;
        }
        bool restored = false;
        // Newest first: each change is undone on the file as the next one found it.
        for (auto change = list.rbegin(); change != list.rend(); ++change) {
            std::string reason = UndoChange(**change, journal, restored);
            if (!reason.empty()) {
                report.outcome = RestoreOutcome::Refused;
                report.reason = std::move(reason);
                break;
            }
        }
        if (report.outcome != RestoreOutcome::Refused && restored)
            report.outcome = RestoreOutcome::Restored;
    }
    return reports;
}

}  // namespace kavrena
