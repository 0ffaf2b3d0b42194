#include "platform/SafeReplace.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Folder.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// A journal is named after the file it belongs to, found again by its index in the folder.
constexpr std::string_view kJournalPrefix = ".kavrena-";
constexpr std::string_view kJournalSuffix = ".journal";

std::string JournalName(const FileId& id) {
    return std::string(kJournalPrefix) + std::to_string(id.index) + std::string(kJournalSuffix);
}

std::optional<std::uint64_t> JournalIndex(std::string_view name) {
    if (!name.starts_with(kJournalPrefix) || !name.ends_with(kJournalSuffix)) return std::nullopt;
    const std::string_view digits = name.substr(
        kJournalPrefix.size(), name.size() - kJournalPrefix.size() - kJournalSuffix.size());
    std::uint64_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return index;
}

// A new file that goes away, unless it took the old one's place or must stay as a journal.
struct Scratch {
    ~Scratch() {
        if (!keep) file.Remove();
    }
    File file;
    bool keep = false;
};

FileError FirstError(const File& first, const File& second) {
    if (first.Error() != FileError::None) return first.Error();
    return second.Error() != FileError::None ? second.Error() : FileError::Other;
}

// Renaming over a symbolic link would replace the link, not the file it names.
fs::path WhereTheFileLies(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(path, error)) return path;
    const fs::path target = fs::canonical(path, error);
    return error ? path : target;
}

bool PutInPlace(File& file, Scratch& fresh, const fs::path& path) {
    if (!fresh.file.Sync()) return file.Fail(fresh.file.Error());
    if (!file.IsUnchangedAt(path)) return file.Fail(FileError::Changed);
    if (!fresh.file.GiveHiddenName() || !fresh.file.TakePlaceOf(file, path))
        return file.Fail(fresh.file.Error());
    file = std::move(fresh.file);
    // The new name lasts through a power cut only once the folder is on disk too.
    return SyncFolder(FolderHolding(path)) || file.Fail(FileError::WriteError);
}

// The file keeps its inode: the new content goes into a journal first, which a later run
// copies in again if this one dies while writing.
bool WriteThrough(File& file, Scratch& journal, const fs::path& path) {
    const fs::path folder = FolderHolding(path);
    const fs::path journalPath = folder / JournalName(file.Id());
    if (!journal.file.Sync()) return file.Fail(journal.file.Error());
    if (!file.IsUnchangedAt(path)) return file.Fail(FileError::Changed);
    // Out of room is found out before the first byte of the file changes.
    if (!file.Reserve(journal.file.Size())) return false;
    if (!journal.file.NameAs(journalPath) || !SyncFolder(folder))
        return file.Fail(FirstError(journal.file, file));
    journal.keep = true;
    if (!file.OverwriteWith(journal.file) || !file.Sync())
        return file.Fail(FirstError(file, journal.file));
    journal.keep = false;
    journal.file.Remove();
    SyncFolder(folder);
    return true;
}

// The entry of `folder` that names the file `id`, if one does; false when the folder cannot
// be read whole, and so tells nothing.
bool FindRegularFile(const fs::path& folder, const FileId& id, std::optional<fs::path>& found) {
    std::vector<FolderEntry> entries;
    std::error_code error;
    if (!ListFolder(folder, entries, error)) return false;
    found.reset();
    for (const FolderEntry& entry : entries) {
        if (RegularFileIdAt(entry.path) == id) {
            found = entry.path;
            break;
        }
    }
    return true;
}

// A live run holds its temporary files locked from their creation: one nobody holds is left
// from a run that is over.
void RemoveIfUnheld(const fs::path& path) {
    File leftover;
    if (leftover.Open(path, OpenMode::ReadDenyAll)) leftover.Remove();
}

void FinishFromJournal(const fs::path& folder, const fs::path& journalPath, std::uint64_t index) {
    File journal;
    if (!journal.Open(journalPath, OpenMode::ReadDenyAll)) return;  // its run still goes on
    // What a run leaves is a file of its own, never a link to another one.
    if (RegularFileIdAt(journalPath) != journal.Id() || journal.LinkCount() != 1) return;
    std::optional<fs::path> targetPath;
    if (!FindRegularFile(folder, FileId{journal.Id().volume, index}, targetPath)) return;
    if (!targetPath) {  // the file has no name here any more
        journal.Remove();
        return;
    }
    File target;
    if (!target.Open(*targetPath, OpenMode::ReadWriteDenyAll)) return;  // for another time
    // Anyone may leave a file under a journal's name: it is copied only into a file of its
    // own owner, or by the user who wrote it.
    if (!journal.OwnedByCurrentUser() && !journal.SameOwnerAs(target)) return;
    if (!journal.IsUnchangedAt(journalPath)) return;  // another run finished it meanwhile
    if (target.Reserve(journal.Size()) && target.OverwriteWith(journal) && target.Sync() &&
        journal.Remove()) {
        SyncFolder(folder);
    }
}

}  // namespace

bool ReplaceContent(File& file, const fs::path& path, std::string_view head,
                    std::int64_t keepFrom) {
    file.ClearError();
    if (!file.IsOpen() || !file.IsWritable() || keepFrom < 0) return file.Fail(FileError::Other);
    const fs::path target = WhereTheFileLies(path);
    Scratch fresh;
    if (!fresh.file.CreateTemporary(FolderHolding(target))) return file.Fail(fresh.file.Error());
    // A second name, or an owner this user cannot give away, ties the content to this inode.
    const bool newFileWillDo = file.LinkCount() == 1 && fresh.file.CopyOwnerFrom(file);
    if (!fresh.file.WriteAt(0, head) || !fresh.file.CopyFrom(file, keepFrom, std::ssize(head)))
        return file.Fail(FirstError(file, fresh.file));
    if (newFileWillDo && fresh.file.CopyAttributesFrom(file))
        return PutInPlace(file, fresh, target);
    return WriteThrough(file, fresh, target);
}

void RecoverInterruptedWrites(const fs::path& folder) {
    // Temporary files and journals share the prefix.
    for (const std::string& name : NamesStartingWith(folder, kJournalPrefix)) {
        if (IsTemporaryName(name)) {
            RemoveIfUnheld(folder / PathFromArgument(name));
        } else if (const std::optional<std::uint64_t> index = JournalIndex(name)) {
            FinishFromJournal(folder, folder / PathFromArgument(name), *index);
        }
    }
}

void RecoveryOncePerFolder::Visit(const fs::path& file) {
    // Files of one folder come one after another: the folder is compared as text, its
    // separator kept, and built only when new.
    constexpr fs::path::value_type kSeparators[] = {'/', fs::path::preferred_separator, 0};
    const fs::path::string_type& name = file.native();
    const std::size_t separator = name.find_last_of(kSeparators);
    const auto folder = std::basic_string_view<fs::path::value_type>(name).substr(
        0, separator == fs::path::string_type::npos ? 0 : separator + 1);
    if (std::find(done_.rbegin(), done_.rend(), folder) != done_.rend()) return;
    done_.emplace_back(folder);
    RecoverInterruptedWrites(FolderHolding(file));
}

}  // namespace kavrena
