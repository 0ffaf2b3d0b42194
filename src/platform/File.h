#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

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

// Share modes are emulated with a non-blocking flock: shared for opens that only read,
// exclusive for opens that write. A conflicting lock held elsewhere fails the open, as a
// sharing violation does on Windows.
enum class OpenMode {
    ReadDenyWrite,       // read; others may only read
    ReadWriteDenyWrite,  // read and write; others may only read
    ReadDenyAll,         // read; shared with nobody
    ReadWriteDenyAll,    // read and write; shared with nobody
    CreateNew,           // a new file, never through a symbolic link; shared with nobody
};

// An open regular file, closed by its destructor on every path.
class File {
  public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Fails for anything but a regular file. CreateNew gives the file the permission
    // bits 0600 until the caller sets others.
    bool Open(const std::filesystem::path& path, OpenMode mode);
    void Close();
    bool IsOpen() const { return descriptor_ >= 0; }

    // The file's length, or -1 when it is not open.
    std::int64_t Size() const;
    // The owner-write bit is clear.
    bool IsReadOnly() const;
    // Device, inode and the length as this file sees it; size -1 when it is not open.
    FileIdentity Identity() const;
    // Reads until the buffer is full or the file ends; the count read, or -1 on an error.
    std::int64_t ReadAt(std::int64_t offset, std::span<char> buffer) const;
    // True only when the whole buffer was read.
    bool ReadExactAt(std::int64_t offset, std::span<char> buffer) const;
    bool WriteAt(std::int64_t offset, std::span<const char> data);
    bool Truncate(std::int64_t length);
    bool Sync();
    // Gives this file the owner (where allowed) and the permission bits of `source`.
    bool CopyOwnerAndPermissionsFrom(const File& source);
    // Appends everything of `source` from `offset` to its end at `targetOffset` of this
    // file; memory stays flat whatever the length.
    bool CopyFrom(const File& source, std::int64_t offset, std::int64_t targetOffset);

  private:
    int descriptor_ = -1;
    std::int64_t size_ = 0;
    unsigned mode_ = 0;
    std::uint64_t device_ = 0;  // taken at the open, with the length
    std::uint64_t inode_ = 0;
};

}  // namespace kavrena
