/*
 * Opens, locks, reads and writes regular files through POSIX descriptors for the File class. Each
 * open records the file's identity (device and inode), length, mode and change time under its
 * lock, so that IsUnchanged and IsUnchangedAt can later tell another program's changes from this
 * object's own. Temporary files are made unnamed with O_TMPFILE where the system allows it and are
 * named later through /proc/self/fd; otherwise they are made under a fresh name with O_EXCL.
 * TakePlaceOf moves a finished temporary over the original's path only while that path still holds
 * the original. ReadAt keeps a copy of its last complete read and serves later reads that fall
 * inside it.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "platform/TemporaryName.h"
#include "platform/posix/SystemCall.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// How a mode opens the file: the open flags, and whether the lock taken is exclusive (a write
// lock) or shared.
struct ModeTraits {
    int flags;
    bool exclusive;
};

// The two read modes get the same result here: each opens read-only under a shared lock, while
// both read-write modes and CreateNew take an exclusive lock.
constexpr ModeTraits TraitsOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::ReadDenyWrite:
        case OpenMode::ReadDenyAll:
            return {O_RDONLY, false};
        case OpenMode::ReadWriteDenyWrite:
        case OpenMode::ReadWriteDenyAll:
            return {O_RDWR, true};
        case OpenMode::CreateNew:
            return {O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, true};
    }
    // Reached only by a value outside the enumerators.
    return {O_RDONLY, false};
}

// Only the owner may read and write a new file; open uses this argument only when O_CREAT or
// O_TMPFILE is among the flags.
constexpr mode_t kNewFilePermissions = S_IRUSR | S_IWUSR;
// A path renamed over again between our open and our lock is opened afresh this often.
constexpr int kOpenAttempts = 3;

// An unnamed file is given a name through its entry here, which needs no privilege.
std::string DescriptorPath(int descriptor) {
    // Descriptor 7 gives "/proc/self/fd/7"; linkat with AT_SYMLINK_FOLLOW on that entry links the
    // open file itself.
    return "/proc/self/fd/" + std::to_string(descriptor);
}

bool CannotMakeUnnamedFiles(int code) {
    // Old kernels read O_TMPFILE as O_DIRECTORY alone.
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
}

// Errors meaning the lock kind is not available; Lock counts them as success, so on such file
// systems the file stays open without that lock.
bool NoSuchLock(int code) {
    return code == EINVAL || code == ENOLCK || code == EOPNOTSUPP || code == ENOSYS;
}

// Device and inode together identify a file whatever name it has.
FileId IdOfStatus(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// lstat does not follow links, so a symbolic link at the path yields its own identity, not its
// target's; nullopt when nothing is there.
std::optional<FileId> LinkIdAt(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return IdOfStatus(status);
}

}  // namespace

// Only EIO depends on `writing`; every other code maps the same either way, so ENOSPC is DiskFull
// even while reading.
FileError FileErrorFromSystem(int code, bool writing) {
    switch (code) {
        case 0:
            return FileError::None;
        case ENOENT:
        case ENOTDIR:
        case EISDIR:  // a folder is no file
            return FileError::NotFound;
        case EACCES:
        case EPERM:
            return FileError::NoPermission;
        case EROFS:
            return FileError::ReadOnlyFileSystem;
        case ENOSPC:
        case EDQUOT:
            return FileError::DiskFull;
        case ENAMETOOLONG:
            return FileError::NameTooLong;
        case EFBIG:
            return FileError::TooLarge;
        case EWOULDBLOCK:
        case ETXTBSY:
            return FileError::Locked;
        case EIO:
            return writing ? FileError::WriteError : FileError::ReadError;
        default:
            return FileError::Other;
    }
}

// A failing open ends the call at once; only a mismatch between the opened file and the path's
// current file leads to another attempt.
bool File::Open(const fs::path& path, OpenMode mode) {
    Close();
    error_ = FileError::None;
    const ModeTraits traits = TraitsOf(mode);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // O_NONBLOCK keeps a FIFO under an .mp3 name from hanging the open; regular files
        // ignore it.
        const int descriptor = RetryOnInterrupt([&] {
            return ::open(path.c_str(), traits.flags | O_CLOEXEC | O_NONBLOCK, kNewFilePermissions);
        });
        if (descriptor < 0) return Fail(FileErrorFromSystem(errno, false));
        descriptor_ = descriptor;
        path_ = path.native();
        writable_ = (traits.flags & O_RDWR) != 0;
        // The length is taken under the lock, once: this file's own writes keep it current.
        if (!Lock(traits.exclusive) || !TakeStatus()) {
            Close();
            return false;
        }
        // A rename between the open and the lock may have put another file under the path.
        struct stat named {};
        // A failed stat (the name was removed) counts as a mismatch too; after kOpenAttempts
        // mismatches the result is Changed.
        if (::stat(path.c_str(), &named) == 0 && IdOfStatus(named) == id_) return true;
        Close();
    }
    return Fail(FileError::Changed);
}

bool File::CreateTemporary(const fs::path& folder) {
    Close();
    error_ = FileError::None;
    // An unnamed file can only get a name later through /proc/self/fd, so without that folder the
    // named path is taken from the start.
    const bool canNameLater = ::access("/proc/self/fd", X_OK) == 0;
    int descriptor = -1;
    if (canNameLater) {
        descriptor = RetryOnInterrupt([&] {
            return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFilePermissions);
        });
        // Any other error is final; the codes CannotMakeUnnamedFiles accepts fall through to the
        // named path below.
        if (descriptor < 0 && !CannotMakeUnnamedFiles(errno))
            return Fail(FileErrorFromSystem(errno, true));
    }
    if (descriptor >= 0) {
        // path_ stays empty, marking the file as unnamed; folder_ tells GiveHiddenName where to
        // name it.
        folder_ = folder.native();
    } else {
        // EEXIST is only a clash with another file's name, so another random name is tried, up to
        // kTemporaryNameAttempts times.
        for (int attempt = 0; descriptor < 0 && attempt < kTemporaryNameAttempts; ++attempt) {
            path_ = (folder / NewTemporaryName()).native();
            descriptor = RetryOnInterrupt([&] {
                return ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              kNewFilePermissions);
            });
            if (descriptor < 0 && errno != EEXIST) {
                path_.clear();
                return Fail(FileErrorFromSystem(errno, true));
            }
        }
        // Every name tried was already taken.
        if (descriptor < 0) return Fail(FileError::Other);
    }
    descriptor_ = descriptor;
    writable_ = true;
    if (Lock(true) && TakeStatus()) return true;
    // Another run's cleaning took the name between its creation and the lock.
    Close();
    return false;
}

// Every field goes back to its empty state, so a closed File keeps nothing of the last one;
// keptAt_ of -1 drops the read copy.
void File::Close() {
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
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

// Two locks are taken, a whole-file flock and an open-file-description record lock, both without
// waiting; a held flock shows as EWOULDBLOCK, which maps to Locked.
bool File::Lock(bool exclusive) {
    if (RetryOnInterrupt(
            [&] { return ::flock(descriptor_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); }) != 0 &&
        !NoSuchLock(errno)) {
        return Fail(FileErrorFromSystem(errno, false));
    }
    struct flock whole {};
    whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    // l_start and l_len left zero cover the whole file, however long it grows; a conflict is
    // reported as EAGAIN or EACCES.
    if (::fcntl(descriptor_, F_OFD_SETLK, &whole) == 0 || NoSuchLock(errno)) return true;
    return Fail(errno == EAGAIN || errno == EACCES ? FileError::Locked
                                                   : FileErrorFromSystem(errno, false));
}

bool File::TakeStatus() {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return Fail(FileErrorFromSystem(errno, false));
    // A FIFO, device or folder opened under the path is turned away as NotFound.
    if (!S_ISREG(status.st_mode)) return Fail(FileError::NotFound);
    size_ = status.st_size;
    mode_ = status.st_mode;
    id_ = IdOfStatus(status);
    // The change time is kept so IsUnchanged can compare it while this object has not written.
    changed_ = {status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
    return true;
}

// The file ended before the length it had under our lock: cut by someone, or a device that
// gave less than it holds.
FileError File::WhyShort() const {
    struct stat now {};
    return ::fstat(descriptor_, &now) == 0 && now.st_size < size_ ? FileError::Changed
                                                                  : FileError::ReadError;
}

bool File::IsReadOnly() const {
    // Only the owner's write bit counts.
    return (mode_ & S_IWUSR) == 0;
}

// -1 when the file is closed or fstat fails.
std::int64_t File::LinkCount() const {
    struct stat status {};
    return descriptor_ >= 0 && ::fstat(descriptor_, &status) == 0
               ? static_cast<std::int64_t>(status.st_nlink)
               : -1;
}

std::int64_t File::ReadAt(std::int64_t offset, std::span<char> buffer) const {
    if (descriptor_ < 0 || offset < 0) return -1;
    // With keptAt_ 100 and keptSize_ 50, a 20-byte read at 120 ends at 140, inside 150, so it is
    // served without a system call.
    if (keptAt_ >= 0 && offset >= keptAt_ && offset + std::ssize(buffer) <= keptAt_ + keptSize_) {
        std::copy_n(kept_.begin() + (offset - keptAt_), buffer.size(), buffer.begin());
        return std::ssize(buffer);
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t count = RetryOnInterrupt([&] {
            return ::pread(descriptor_, buffer.data() + done, buffer.size() - done,
                           static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        });
        if (count < 0) {
            Fail(FileErrorFromSystem(errno, false));
            return -1;
        }
        // Zero from pread is the end of the file; the shorter count is returned.
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    // A short read is an error only inside the length seen under the lock; a read reaching past
    // that length just returns fewer bytes.
    if (done < buffer.size() && offset + std::ssize(buffer) <= size_) Fail(WhyShort());
    if (done == buffer.size()) {
        keptAt_ = offset;
        // Only as many bytes as kept_ holds are copied, starting at the read's offset.
        keptSize_ = static_cast<std::int64_t>(std::min(done, kept_.size()));
        std::copy_n(buffer.begin(), keptSize_, kept_.begin());
    }
    return static_cast<std::int64_t>(done);
}

bool File::WriteAt(std::int64_t offset, std::span<const char> data) {
    if (descriptor_ < 0 || offset < 0) return Fail(FileError::Other);
    // Marked before writing, so IsUnchanged stops comparing change times even if the write fails
    // halfway.
    Wrote();
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t count = RetryOnInterrupt([&] {
            return ::pwrite(descriptor_, data.data() + done, data.size() - done,
                            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        });
        if (count < 0) return Fail(FileErrorFromSystem(errno, true));
        // A write that makes no progress would otherwise loop forever.
        if (count == 0) return Fail(FileError::WriteError);
        done += static_cast<std::size_t>(count);
    }
    // Writing inside the file never shrinks the recorded length.
    size_ = std::max(size_, offset + static_cast<std::int64_t>(data.size()));
    return true;
}

bool File::Truncate(std::int64_t length) {
    if (descriptor_ < 0 || length < 0) return Fail(FileError::Other);
    Wrote();
    if (RetryOnInterrupt([&] { return ::ftruncate(descriptor_, static_cast<off_t>(length)); }) != 0)
        return Fail(FileErrorFromSystem(errno, true));
    size_ = length;
    return true;
}

// FALLOC_FL_KEEP_SIZE takes room past the end without changing the length, so size_ stays as it
// was; a file system without fallocate is not a failure.
bool File::Reserve(std::int64_t length) {
    if (descriptor_ < 0) return Fail(FileError::Other);
    if (length <= size_) return true;
    Wrote();  // the change time moves with the room taken
    if (RetryOnInterrupt([&] {
            return ::fallocate(descriptor_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_),
                               static_cast<off_t>(length - size_));
        }) == 0 ||
        errno == EOPNOTSUPP || errno == ENOSYS) {
        return true;
    }
    return Fail(FileErrorFromSystem(errno, true));
}

bool File::Sync() {
    if (descriptor_ < 0) return Fail(FileError::Other);
    return ::fsync(descriptor_) == 0 || Fail(FileErrorFromSystem(errno, true));
}

bool File::MakeWritable() {
    if (descriptor_ < 0) return Fail(FileError::Other);
    if (IsReadOnly()) {
        if (::fchmod(descriptor_, (mode_ & 07777) | S_IWUSR) != 0)
            return Fail(FileErrorFromSystem(errno, true));
        if (!TakeStatus()) return false;  // our own change of the mode is no foreign one
    }
    // A descriptor opened read-write needs no reopening, whether or not the mode bit had to
    // change.
    if (writable_) return true;
    // Our own locks would stand in the way of the new open's: they go first, and whatever
    // happened in between shows in the file's identity, length or change time.
    const fs::path path = path_;
    const FileId id = id_;
    const std::int64_t size = size_;
    const auto changed = changed_;
    Close();
    File again;
    if (!again.Open(path, OpenMode::ReadWriteDenyAll)) return Fail(again.Error());
    // With the locks released, any change of identity, length or change time made by someone else
    // between the close and the reopen shows up here as Changed.
    if (again.id_ != id || again.size_ != size || again.changed_ != changed) {
        return Fail(FileError::Changed);
    }
    *this = std::move(again);
    return true;
}

bool File::IsUnchanged() const {
    struct stat now {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &now) != 0 || now.st_nlink == 0 ||
        now.st_size != size_) {
        return false;
    }
    // Our own writes change the change time too; the length still tells others' from ours.
    if (!wrote_ && std::pair<std::int64_t, std::int64_t>(now.st_ctim.tv_sec, now.st_ctim.tv_nsec) !=
                       changed_) {
        return false;
    }
    return true;
}

bool File::IsUnchangedAt(const fs::path& path) const {
    struct stat named {};
    return IsUnchanged() && ::stat(path.c_str(), &named) == 0 && IdOfStatus(named) == id_;
}

bool File::GiveHiddenName() {
    // A file that already has a name keeps it.
    if (!path_.empty()) return true;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const fs::path name = fs::path(folder_) / NewTemporaryName();
        const int code = TakeName(name);
        if (code == 0) return true;
        if (code != EEXIST) return Fail(FileErrorFromSystem(code, true));
    }
    return Fail(FileError::Other);
}

bool File::NameAs(const fs::path& name) {
    const int code = TakeName(name);
    // A name taken is another run's unfinished work under it.
    return code == 0 || Fail(code == EEXIST ? FileError::Changed : FileErrorFromSystem(code, true));
}

// Returns the error code instead of recording it, so callers decide what a name already taken
// means. The link-and-unlink fallback keeps the no-replace rule, since link fails on an existing
// name.
int File::TakeName(const fs::path& name) {
    if (descriptor_ < 0) return EBADF;
    int result = 0;
    if (path_.empty()) {
        result = ::linkat(AT_FDCWD, DescriptorPath(descriptor_).c_str(), AT_FDCWD, name.c_str(),
                          AT_SYMLINK_FOLLOW);
    } else {
        result = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {  // a file system without RENAME_NOREPLACE
            result = ::link(path_.c_str(), name.c_str());
            if (result == 0) ::unlink(path_.c_str());
        }
    }
    if (result != 0) return errno;
    path_ = name.native();
    folder_.clear();
    return 0;
}

bool File::TakePlaceOf(File& original, const fs::path& path) {
    // This object must be a named file and `original` open; the original's identity is taken
    // before its path is touched.
    if (descriptor_ < 0 || path_.empty() || !original.IsOpen()) return Fail(FileError::Other);
    const FileId expected = original.Id();
    // Exchanging the two names first, then looking at what came back, leaves no moment in
    // which another program's file could be replaced unseen.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange path_ names what had stood at `path`, which must be the original.
        if (LinkIdAt(path_) != expected) {
            // Cannot fail; if it did, both stay where they are now, neither removed.
            if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0)
                path_.clear();
            return Fail(FileError::Changed);
        }
        ::unlink(path_.c_str());  // before our lock goes, so no one takes the old file for his
    } else if (errno == ENOENT) {
        return Fail(FileError::Changed);
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return Fail(FileErrorFromSystem(errno, true));
    } else if (LinkIdAt(path) != expected) {  // without an exchange: look, then rename
        return Fail(FileError::Changed);
    } else if (::rename(path_.c_str(), path.c_str()) != 0) {
        return Fail(FileErrorFromSystem(errno, true));
    }
    path_ = path.native();
    // Closing the original releases its locks only after its file is unlinked or its name
    // replaced.
    original.Close();
    return true;
}

bool File::Remove() {
    // Unlinks only while the path still names this very file, and closes in every case.
    const bool removed = descriptor_ >= 0 && !path_.empty() && LinkIdAt(path_) == id_ &&
                         ::unlink(path_.c_str()) == 0;
    Close();
    return removed;
}

bool File::OwnedByCurrentUser() const {
    struct stat status {};
    // Compared with the effective user id, not the real one.
    return descriptor_ >= 0 && ::fstat(descriptor_, &status) == 0 && status.st_uid == ::geteuid();
}

bool File::SameOwnerAs(const File& other) const {
    struct stat mine {};
    struct stat theirs {};
    return descriptor_ >= 0 && other.descriptor_ >= 0 && ::fstat(descriptor_, &mine) == 0 &&
           ::fstat(other.descriptor_, &theirs) == 0 && mine.st_uid == theirs.st_uid;
}

}  // namespace kavrena
