#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kavrena {

// Which file a path named at one moment: a different file put under the same name has
// another device or inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;

    bool SameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// Windows shares files by these modes itself. POSIX emulates them with non-blocking locks
// of both kinds a program may use, a whole-file flock and an open-file-description record
// lock: shared for opens that only read, exclusive for opens that write. A conflicting lock
// held elsewhere fails the open, as a sharing violation does on Windows.
enum class OpenMode {
    ReadDenyWrite,       // read; others may only read
    ReadWriteDenyWrite,  // read and write; others may only read
    ReadDenyAll,         // read; shared with nobody
    ReadWriteDenyAll,    // read and write; shared with nobody
    CreateNew,           // a new file, never through a symbolic link; shared with nobody
};

// Why a file operation failed, in the words the user is told.
enum class FileError {
    None,
    NotFound,
    NoPermission,
    ReadOnlyFileSystem,
    DiskFull,
    NameTooLong,
    TooLarge,  // past the size limit of the file system or of the process
    Locked,    // another program holds the file
    Changed,   // another program changed, replaced or removed the file meanwhile
    ReadError,
    WriteError,
    Other,
};

// The system's error code (errno, or GetLastError on Windows) as the user is told it; an
// input/output error is a write error when `writing`.
FileError FileErrorFromSystem(int code, bool writing);

// A file's identity: the volume it lies on and its index there.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

// An open regular file, closed by its destructor on every path. An operation that fails
// leaves the reason in Error().
class File {
  public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Fails for anything but a regular file, and when the path names another file by the
    // time the lock is held. CreateNew gives the file the permission bits 0600 until the
    // caller sets others. On Windows a file marked read-only never opens for writing.
    bool Open(const std::filesystem::path& path, OpenMode mode);
    // A new empty file in `folder`, for reading and writing, shared with nobody, that no
    // one else can see: it has no name until GiveHiddenName (where the file system cannot
    // do without one, as on Windows, it has a unique hidden one from the start).
    bool CreateTemporary(const std::filesystem::path& folder);
    void Close();
    bool IsOpen() const { return descriptor_ >= 0; }
    // The path the file was opened, named or moved under; empty while it has no name.
    std::filesystem::path Path() const { return path_; }

    FileError Error() const { return error_; }
    void ClearError() { error_ = FileError::None; }
    // Records why an operation on this file failed; the first reason stays until cleared.
    bool Fail(FileError error) const;

    // The file's length, or -1 when it is not open.
    std::int64_t Size() const;
    // The owner-write bit is clear; on Windows, the read-only attribute is set.
    bool IsReadOnly() const;
    // Opened for writing.
    bool IsWritable() const { return writable_; }
    FileId Id() const { return id_; }
    // The number of names the file has; 0 once it is removed.
    std::int64_t LinkCount() const;

    // Device, inode and the length as this file sees it; size -1 when it is not open.
    FileIdentity Identity() const;
    // Reads until the buffer is full or the file ends; the count read, or -1 on an error.
    // Less than was asked for inside the file's length is an error too: Changed when the
    // file got shorter meanwhile, else ReadError.
    std::int64_t ReadAt(std::int64_t offset, std::span<char> buffer) const;
    // True only when the whole buffer was read.
    bool ReadExactAt(std::int64_t offset, std::span<char> buffer) const;
    bool WriteAt(std::int64_t offset, std::span<const char> data);
    bool Truncate(std::int64_t length);
    // Makes room on the disk for a file of `length` bytes, so that writing up to there
    // cannot run out of space; true where the file system cannot reserve.
    bool Reserve(std::int64_t length);
    bool Sync();

    // Adds the owner-write bit (clears the read-only attribute); an open that only reads is
    // made again for writing, with its locks, and fails when the file changed in between.
    bool MakeWritable();
    // Nobody else wrote, cut or removed the file since this object opened it (after its own
    // writes, nobody changed its length).
    bool IsUnchanged() const;
    // Unchanged, and `path` still names it.
    bool IsUnchangedAt(const std::filesystem::path& path) const;

    // Gives a temporary file a unique hidden name in its folder (nothing when it has one).
    bool GiveHiddenName();
    // Adds `name` as the file's name, failing when the name is taken; a temporary file
    // loses its hidden name.
    bool NameAs(const std::filesystem::path& name);
    // Puts this named file, in one step, in the place of `original`, open under `path`, when
    // the path still names it; `original` then loses its name and is closed (a system that
    // cannot rename over an open file closes it first). On failure `original` stays open.
    bool TakePlaceOf(File& original, const std::filesystem::path& path);
    // Removes the file's name, when it still names this file, and closes the file.
    bool Remove();

    // Gives this file the owner and group of `source`; false where not allowed. Neither of
    // these two records an error: the caller then takes another way.
    bool CopyOwnerFrom(const File& source);
    // Gives this file the permission bits, extended attributes (access lists among them)
    // and file flags of `source` (on Windows its attributes, and the access list and
    // streams it must share with `source`); false when any of them cannot be given.
    bool CopyAttributesFrom(const File& source);
    bool OwnedByCurrentUser() const;
    bool SameOwnerAs(const File& other) const;

    // Writes everything of `source` from `offset` to its end at `targetOffset` of this
    // file; holes stay holes where the file system has them, and memory stays flat whatever
    // the length.
    bool CopyFrom(const File& source, std::int64_t offset, std::int64_t targetOffset);
    // Makes this file's content the same as `source`'s, written through this file, holes
    // included.
    bool OverwriteWith(const File& source);

  private:
    bool Lock(bool exclusive);
    bool TakeStatus();
    int TakeName(const std::filesystem::path& name);  // 0, or the system's error code
    bool CopyRange(const File& source, std::int64_t from, std::int64_t to, std::int64_t count);
    bool ZeroRange(std::int64_t from, std::int64_t count);
    FileError WhyShort() const;
    void Wrote();  // drops the block kept from the last read

    // On Windows the handle: the system keeps handles within 32 bits, sign-extended.
    int descriptor_ = -1;
    std::filesystem::path::string_type path_;    // copied on every open, kept cheap
    std::filesystem::path::string_type folder_;  // of a temporary file without a name
    std::int64_t size_ = 0;
    unsigned mode_ = 0;
    bool writable_ = false;
    bool wrote_ = false;
    FileId id_;
    // The change time in seconds and nanoseconds; on Windows the change and the last-write
    // time in 100-nanosecond ticks (a FAT volume keeps no change time).
    std::pair<std::int64_t, std::int64_t> changed_{};
    mutable FileError error_ = FileError::None;
    // The tag handlers read a header or an end twice under one lock: the start of the last
    // read is kept for the second one.
    mutable std::int64_t keptAt_ = -1;
    mutable std::int64_t keptSize_ = 0;
    mutable std::array<char, 256> kept_{};
};

// A temporary file's hidden name, as GiveHiddenName makes them.
bool IsTemporaryName(std::string_view name);

}  // namespace kavrena
