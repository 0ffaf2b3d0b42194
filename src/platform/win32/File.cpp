#include "platform/File.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/TemporaryName.h"
#include "platform/win32/FileStatus.h"
#include "platform/win32/LongPath.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

struct ModeTraits {
    DWORD access;
    DWORD share;
    DWORD disposition;
};

// Real share modes: what the POSIX side emulates with locks. None shares deletion, so that
// while the file is open nobody renames, replaces or removes it: the path keeps naming it.
constexpr ModeTraits TraitsOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::ReadDenyWrite:
            return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
        case OpenMode::ReadWriteDenyWrite:
            return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING};
        case OpenMode::ReadDenyAll:
            return {GENERIC_READ, 0, OPEN_EXISTING};
        case OpenMode::ReadWriteDenyAll:
            return {GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING};
        case OpenMode::CreateNew:
            return {GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW};
    }
    return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
}

// What a rebuilt file takes from the one it replaces. Archive it gets as any file written
// does: a backup must take it again.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// What a new file has from its folder and cannot be given otherwise: a file that differs
// there keeps its own, written through its name.
constexpr DWORD kFolderAttributes =
    FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_SPARSE_FILE;
constexpr std::size_t kCopyBufferSize = 256 * 1024;
constexpr DWORD kLargestTransfer = 1u << 30;
constexpr std::wstring_view kUnnamedStream = L"::$DATA";
constexpr int kRenameAttempts = 5;
constexpr DWORD kRenamePauseMilliseconds = 20;
// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr int kDiskQuotaExceeded = 1295;

// Windows keeps handles within 32 bits so that 32- and 64-bit programs can share them:
// a handle fits the descriptor, sign-extended, and INVALID_HANDLE_VALUE stays -1.
HANDLE AsHandle(int descriptor) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
}
int AsDescriptor(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

int LastError() {
    return static_cast<int>(GetLastError());
}

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return overlapped;
}

// An open fails on a folder as a refused access; a folder is no file.
FileError WhyNotOpened(const fs::path& path, int code) {
    if (code == ERROR_ACCESS_DENIED) {
        const std::optional<FileStatus> status = StatusAt(path, true);
        if (status && (status->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return FileError::NotFound;
    }
    return FileErrorFromSystem(code, false);
}

bool IsTaken(int code) {
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

// The owner and access list of an open file, as the system keeps them; nothing known where
// the volume keeps none (FAT).
class Security {
  public:
    Security(HANDLE handle, SECURITY_INFORMATION what) {
        known_ = GetSecurityInfo(handle, SE_FILE_OBJECT, what, &owner_, nullptr, &list_, nullptr,
                                 &descriptor_) == ERROR_SUCCESS;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        protected_ = known_ && GetSecurityDescriptorControl(descriptor_, &control, &revision) &&
                     (control & SE_DACL_PROTECTED) != 0;
    }
    ~Security() {
        if (descriptor_ != nullptr) LocalFree(descriptor_);
    }
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;

    PSID Owner() const { return known_ ? owner_ : nullptr; }
    PACL List() const { return known_ ? list_ : nullptr; }
    bool Known() const { return known_; }
    bool Protected() const { return protected_; }

  private:
    PSID owner_ = nullptr;
    PACL list_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    bool known_ = false;
    bool protected_ = false;
};

// Two owners, either of them unknown where the volume keeps none.
bool SameOwner(PSID one, PSID other) {
    if (one == nullptr || other == nullptr) return one == other;
    return EqualSid(one, other);
}

bool SameEntries(PACL one, PACL other) {
    if (one == nullptr || other == nullptr) return one == other;
    if (one->AceCount != other->AceCount) return false;
    for (DWORD index = 0; index < one->AceCount; ++index) {
        void* mine = nullptr;
        void* theirs = nullptr;
        if (!GetAce(one, index, &mine) || !GetAce(other, index, &theirs)) return false;
        const auto size = static_cast<const ACE_HEADER*>(mine)->AceSize;
        if (size != static_cast<const ACE_HEADER*>(theirs)->AceSize ||
            std::memcmp(mine, theirs, size) != 0) {
            return false;
        }
    }
    return true;
}

// A new file gets the access list its folder hands down: an original with another keeps
// its own.
bool SameAccessList(HANDLE one, HANDLE other) {
    const Security mine(one, DACL_SECURITY_INFORMATION);
    const Security theirs(other, DACL_SECURITY_INFORMATION);
    if (!mine.Known() || !theirs.Known()) return mine.Known() == theirs.Known();
    return mine.Protected() == theirs.Protected() && SameEntries(mine.List(), theirs.List());
}

// Streams besides the content, which a new file would not have: a download's zone mark,
// say. Volumes without streams (FAT), and Wine, list none.
bool HasNamedStreams(HANDLE handle) {
    alignas(FILE_STREAM_INFO) std::array<unsigned char, 4096> buffer{};
    if (!GetFileInformationByHandleEx(handle, FileStreamInfo, buffer.data(), buffer.size()))
        return GetLastError() == ERROR_MORE_DATA;  // too many to list
    for (std::size_t at = 0;;) {
        const auto* stream = reinterpret_cast<const FILE_STREAM_INFO*>(buffer.data() + at);
        const std::wstring_view name(stream->StreamName,
                                     stream->StreamNameLength / sizeof(wchar_t));
        if (name != kUnnamedStream) return true;
        if (stream->NextEntryOffset == 0) return false;
        at += stream->NextEntryOffset;
    }
}

// The owners that files this process makes get: its user, or the group an administrator's
// files go to.
bool IsOwnerOfWhatThisProcessMakes(PSID owner) {
    HANDLE token = nullptr;
    if (owner == nullptr || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const UniqueHandle held(token);
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) /
                                          sizeof(std::uint64_t));
        if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
        const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        if (EqualSid(owner, sid)) return true;
    }
    return false;
}

// What the path names is still the file held until now, as far as a look by its name tells:
// times a close brings up to date count only when nothing was written through it.
bool StillTheFileHeld(const fs::path& path, const FileStatus& held, bool wrote) {
    const std::optional<FileStatus> now = StatusAt(path, true);
    return now && now->id == held.id && now->size == held.size &&
           (wrote || now->changed == held.changed);
}

// Holds the original of a refused rename again, when it is still the file it was; else why
// not.
FileError HoldAgain(File& original, const fs::path& path, const FileId& id) {
    FileError why = FileError::None;
    if (!original.Open(path, OpenMode::ReadWriteDenyAll)) {
        why = original.Error();
    } else if (original.Id() != id) {
        original.Close();
        why = FileError::Changed;
    }
    original.ClearError();
    return why;
}

}  // namespace

FileError FileErrorFromSystem(int code, bool writing) {
    switch (code) {
        case ERROR_SUCCESS:
            return FileError::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DIRECTORY:
        case ERROR_DELETE_PENDING:
            return FileError::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return FileError::NoPermission;
        case ERROR_WRITE_PROTECT:
            return FileError::ReadOnlyFileSystem;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kDiskQuotaExceeded:
            return FileError::DiskFull;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return FileError::NameTooLong;
        case ERROR_FILE_TOO_LARGE:
            return FileError::TooLarge;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return FileError::Locked;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_IO_DEVICE:
            return writing ? FileError::WriteError : FileError::ReadError;
        default:
            return FileError::Other;
    }
}

bool File::Open(const fs::path& path, OpenMode mode) {
    Close();
    error_ = FileError::None;
    const ModeTraits traits = TraitsOf(mode);
    const HANDLE handle = CreateFileW(LongPath(path).c_str(), traits.access, traits.share, nullptr,
                                      traits.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Fail(WhyNotOpened(path, LastError()));
    descriptor_ = AsDescriptor(handle);
    path_ = path.native();
    writable_ = (traits.access & GENERIC_WRITE) != 0;
    if (!TakeStatus()) {
        Close();
        return false;
    }
    // Windows never opens a read-only file for writing; Wine does for root.
    if (writable_ && IsReadOnly()) {
        Close();
        return Fail(FileError::NoPermission);
    }
    return true;
}

bool File::CreateTemporary(const fs::path& folder) {
    Close();
    error_ = FileError::None;
    // Windows has no unnamed files: the name is hidden from the start. Sharing deletion lets
    // it be renamed while open; reading and writing are shared with nobody, so that no
    // other run takes it for a leftover.
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const fs::path path = folder / NewTemporaryName();
        const HANDLE handle =
            CreateFileW(LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (const int code = LastError(); !IsTaken(code))
                return Fail(FileErrorFromSystem(code, true));
            continue;
        }
        descriptor_ = AsDescriptor(handle);
        path_ = path.native();
        writable_ = true;
        if (TakeStatus()) return true;
        Remove();
        return false;
    }
    return Fail(FileError::Other);
}

void File::Close() {
    if (descriptor_ >= 0) CloseHandle(AsHandle(std::exchange(descriptor_, -1)));
    path_.clear();
    folder_.clear();
    size_ = 0;
    mode_ = 0;
    writable_ = false;
    wrote_ = false;
    id_ = {};
    changed_ = {};
    keptAt_ = -1;
}

bool File::TakeStatus() {
    const HANDLE handle = AsHandle(descriptor_);
    const std::optional<FileStatus> status = StatusOf(handle);
    if (!status) return Fail(FileErrorFromSystem(LastError(), false));
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        (status->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Fail(FileError::NotFound);
    }
    size_ = status->size;
    mode_ = status->attributes;
    id_ = status->id;
    changed_ = status->changed;
    return true;
}

// The file ended before the length it had when opened: cut by someone, or a device that
// gave less than it holds.
FileError File::WhyShort() const {
    const std::optional<FileStatus> now = StatusOf(AsHandle(descriptor_));
    return now && now->size < size_ ? FileError::Changed : FileError::ReadError;
}

bool File::IsReadOnly() const {
    return (mode_ & FILE_ATTRIBUTE_READONLY) != 0;
}

std::int64_t File::LinkCount() const {
    FILE_STANDARD_INFO standard{};
    if (descriptor_ < 0 || !GetFileInformationByHandleEx(AsHandle(descriptor_), FileStandardInfo,
                                                         &standard, sizeof standard)) {
        return -1;
    }
    return standard.DeletePending ? 0 : static_cast<std::int64_t>(standard.NumberOfLinks);
}

std::int64_t File::ReadAt(std::int64_t offset, std::span<char> buffer) const {
    if (descriptor_ < 0 || offset < 0) return -1;
    if (keptAt_ >= 0 && offset >= keptAt_ && offset + std::ssize(buffer) <= keptAt_ + keptSize_) {
        std::copy_n(kept_.begin() + (offset - keptAt_), buffer.size(), buffer.begin());
        return std::ssize(buffer);
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
        OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
        const auto wanted =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, kLargestTransfer));
        DWORD count = 0;
        if (!ReadFile(AsHandle(descriptor_), buffer.data() + done, wanted, &count, &at)) {
            const int code = LastError();
            if (code == ERROR_HANDLE_EOF) break;
            Fail(FileErrorFromSystem(code, false));
            return -1;
        }
        if (count == 0) break;
        done += count;
    }
    if (done < buffer.size() && offset + std::ssize(buffer) <= size_) Fail(WhyShort());
    if (done == buffer.size()) {
        keptAt_ = offset;
        keptSize_ = static_cast<std::int64_t>(std::min(done, kept_.size()));
        std::copy_n(buffer.begin(), keptSize_, kept_.begin());
    }
    return static_cast<std::int64_t>(done);
}

bool File::WriteAt(std::int64_t offset, std::span<const char> data) {
    if (descriptor_ < 0 || offset < 0) return Fail(FileError::Other);
    Wrote();
    std::size_t done = 0;
    while (done < data.size()) {
        OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
        const auto wanted =
            static_cast<DWORD>(std::min<std::size_t>(data.size() - done, kLargestTransfer));
        DWORD count = 0;
        if (!WriteFile(AsHandle(descriptor_), data.data() + done, wanted, &count, &at))
            return Fail(FileErrorFromSystem(LastError(), true));
        if (count == 0) return Fail(FileError::WriteError);
        done += count;
    }
    size_ = std::max(size_, offset + static_cast<std::int64_t>(data.size()));
    return true;
}

bool File::Truncate(std::int64_t length) {
    if (descriptor_ < 0 || length < 0) return Fail(FileError::Other);
    Wrote();
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    if (!SetFileInformationByHandle(AsHandle(descriptor_), FileEndOfFileInfo, &end, sizeof end))
        return Fail(FileErrorFromSystem(LastError(), true));
    size_ = length;
    return true;
}

bool File::Reserve(std::int64_t length) {
    if (descriptor_ < 0) return Fail(FileError::Other);
    if (length <= size_) return true;
    Wrote();  // the change time may move with the room taken
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = length;
    if (SetFileInformationByHandle(AsHandle(descriptor_), FileAllocationInfo, &allocation,
                                   sizeof allocation)) {
        return true;
    }
    const int code = LastError();
    if (code == ERROR_CALL_NOT_IMPLEMENTED || code == ERROR_NOT_SUPPORTED ||
        code == ERROR_INVALID_FUNCTION || code == ERROR_INVALID_PARAMETER) {
        return true;  // Wine, and volumes that cannot reserve
    }
    return Fail(FileErrorFromSystem(code, true));
}

bool File::Sync() {
    if (descriptor_ < 0) return Fail(FileError::Other);
    return FlushFileBuffers(AsHandle(descriptor_)) || Fail(FileErrorFromSystem(LastError(), true));
}

bool File::MakeWritable() {
    if (descriptor_ < 0) return Fail(FileError::Other);
    if (IsReadOnly()) {
        // Through a handle of its own: this one may only read.
        const FileError error = SetAttributesAt(path_, id_, mode_ & ~FILE_ATTRIBUTE_READONLY);
        if (error != FileError::None) return Fail(error);
        if (!TakeStatus()) return false;  // our own change of the attributes is no foreign one
    }
    if (writable_) return true;
    // Our own open would stand in the way of the new one: it goes first, and whatever
    // happened in between shows in the file's identity, length or change time.
    const fs::path path = path_;
    const FileId id = id_;
    const std::int64_t size = size_;
    const auto changed = changed_;
    Close();
    File again;
    if (!again.Open(path, OpenMode::ReadWriteDenyAll)) return Fail(again.Error());
    if (again.id_ != id || again.size_ != size || again.changed_ != changed)
        return Fail(FileError::Changed);
    *this = std::move(again);
    return true;
}

bool File::IsUnchanged() const {
    if (descriptor_ < 0) return false;
    const std::optional<FileStatus> now = StatusOf(AsHandle(descriptor_));
    if (!now || LinkCount() == 0 || now->size != size_) return false;
    // Our own writes change the times too; the length still tells others' from ours.
    return wrote_ || now->changed == changed_;
}

bool File::IsUnchangedAt(const fs::path& path) const {
    const std::optional<FileStatus> named = StatusAt(path, true);
    return IsUnchanged() && named && named->id == id_;
}

bool File::GiveHiddenName() {
    return !path_.empty() || Fail(FileError::Other);  // a temporary file has one from the start
}

bool File::NameAs(const fs::path& name) {
    const int code = TakeName(name);
    // A name taken is another run's unfinished work under it.
    return code == 0 || Fail(IsTaken(code) ? FileError::Changed : FileErrorFromSystem(code, true));
}

int File::TakeName(const fs::path& name) {
    if (descriptor_ < 0 || path_.empty()) return ERROR_INVALID_HANDLE;
    const std::optional<FileStatus> named = StatusAt(path_, false);
    if (!named || named->id != id_) return ERROR_FILE_NOT_FOUND;
    // By its path: Wine renames no file through its handle by a full path.
    if (!MoveFileExW(LongPath(path_).c_str(), LongPath(name).c_str(), MOVEFILE_WRITE_THROUGH))
        return LastError();
    path_ = name.native();
    return 0;
}

bool File::TakePlaceOf(File& original, const fs::path& path) {
    if (descriptor_ < 0 || path_.empty() || !original.IsOpen()) return Fail(FileError::Other);
    const std::optional<FileStatus> mine = StatusAt(path_, false);
    const std::optional<FileStatus> held = StatusAt(path, true);
    if (!mine || mine->id != id_ || !original.IsUnchanged() || !held || held->id != original.Id())
        return Fail(FileError::Changed);
    // Windows renames over no open file: the original is let go, and looked at once more
    // before the rename. A program that opens it meanwhile (a virus scanner, the search
    // indexer) holds it for a moment only: the rename is tried again a few times.
    const bool wrote = original.wrote_;
    original.Close();
    int code = ERROR_SUCCESS;
    bool same = true;
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        if (attempt > 0) Sleep(kRenamePauseMilliseconds * static_cast<DWORD>(attempt));
        same = StillTheFileHeld(path, *held, wrote);
        if (!same) break;
        if (MoveFileExW(LongPath(path_).c_str(), LongPath(path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            path_ = path.native();
            return true;
        }
        code = LastError();
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    }
    const FileError reopened = HoldAgain(original, path, held->id);
    if (!same || reopened == FileError::Changed) return Fail(FileError::Changed);
    // Another program that holds the original now is why the rename was refused.
    return Fail(reopened == FileError::Locked ? FileError::Locked
                                              : FileErrorFromSystem(code, true));
}

bool File::Remove() {
    if (descriptor_ < 0 || path_.empty()) {
        Close();
        return false;
    }
    const fs::path path = path_;
    const FileId id = id_;
    const std::optional<FileStatus> named = StatusAt(path, false);
    if (!named || named->id != id) {
        Close();
        return false;
    }
    // Marked through the handle where it may delete; the name is looked at again once it is
    // closed, for Wine forgets a rename when it removes.
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    SetFileInformationByHandle(AsHandle(descriptor_), FileDispositionInfo, &remove, sizeof remove);
    Close();
    const std::optional<FileStatus> left = StatusAt(path, false);
    return !left || (left->id == id && DeleteFileW(LongPath(path).c_str()));
}

bool File::CopyOwnerFrom(const File& source) {
    // A new file belongs to whoever made it, and only a privilege gives a file away: a new
    // file will do where the owners agree already.
    return SameOwnerAs(source);
}

bool File::CopyAttributesFrom(const File& source) {
    if (descriptor_ < 0 || !source.IsOpen()) return false;
    const HANDLE mine = AsHandle(descriptor_);
    const HANDLE theirs = AsHandle(source.descriptor_);
    const std::optional<FileStatus> wanted = StatusOf(theirs);
    const std::optional<FileStatus> present = StatusOf(mine);
    if (!wanted || !present ||
        (wanted->attributes & kFolderAttributes) != (present->attributes & kFolderAttributes) ||
        !SameAccessList(theirs, mine) || HasNamedStreams(theirs)) {
        return false;
    }
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    basic.FileAttributes = (wanted->attributes & kCarriedAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (!SetFileInformationByHandle(mine, FileBasicInfo, &basic, sizeof basic)) return false;
    mode_ = basic.FileAttributes;
    return true;
}

bool File::OwnedByCurrentUser() const {
    if (descriptor_ < 0) return false;
    const Security mine(AsHandle(descriptor_), OWNER_SECURITY_INFORMATION);
    return IsOwnerOfWhatThisProcessMakes(mine.Owner());
}

bool File::SameOwnerAs(const File& other) const {
    if (descriptor_ < 0 || !other.IsOpen()) return false;
    const Security mine(AsHandle(descriptor_), OWNER_SECURITY_INFORMATION);
    const Security theirs(AsHandle(other.descriptor_), OWNER_SECURITY_INFORMATION);
    return mine.Known() == theirs.Known() && SameOwner(mine.Owner(), theirs.Owner());
}

bool File::CopyFrom(const File& source, std::int64_t offset, std::int64_t targetOffset) {
    if (descriptor_ < 0 || !source.IsOpen() || offset < 0 || targetOffset < 0)
        return Fail(FileError::Other);
    const std::int64_t end = source.Size();
    const std::int64_t shift = targetOffset - offset;
    if (offset < end && !CopyRange(source, offset, targetOffset, end - offset)) return false;
    return end + shift <= size_ || Truncate(end + shift);
}

bool File::OverwriteWith(const File& source) {
    if (descriptor_ < 0 || !source.IsOpen()) return Fail(FileError::Other);
    const std::int64_t end = source.Size();
    return (end == 0 || CopyRange(source, 0, 0, end)) && Truncate(end);
}

// Through a buffer: holes are filled, as a copy on Windows fills them.
bool File::CopyRange(const File& source, std::int64_t from, std::int64_t to, std::int64_t count) {
    Wrote();
    std::vector<char> buffer(
        static_cast<std::size_t>(std::min<std::int64_t>(kCopyBufferSize, count)));
    for (std::int64_t done = 0; done < count;) {
        const auto chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(std::ssize(buffer), count - done));
        const std::int64_t got = source.ReadAt(from + done, std::span(buffer.data(), chunk));
        if (got <= 0) return source.Fail(got < 0 ? source.Error() : source.WhyShort());
        if (!WriteAt(to + done, std::span(buffer.data(), static_cast<std::size_t>(got))))
            return false;
        done += got;
    }
    return true;
}

}  // namespace kavrena
