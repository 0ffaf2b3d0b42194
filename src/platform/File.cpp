#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace kavrena {
namespace {

struct ModeTraits {
    int flags;
    int lock;
};

constexpr ModeTraits TraitsOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::ReadDenyWrite:
        case OpenMode::ReadDenyAll:
            return {O_RDONLY, LOCK_SH};
        case OpenMode::ReadWriteDenyWrite:
        case OpenMode::ReadWriteDenyAll:
            return {O_RDWR, LOCK_EX};
        case OpenMode::CreateNew:
            return {O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, LOCK_EX};
    }
    return {O_RDONLY, LOCK_SH};
}

constexpr mode_t kNewFilePermissions = S_IRUSR | S_IWUSR;
constexpr std::size_t kCopyBufferSize = 256 * 1024;

template <typename Call>
auto RetryOnInterrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

File::~File() {
    Close();
}

File::File(File&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      size_(other.size_),
      mode_(other.mode_),
      device_(other.device_),
      inode_(other.inode_) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
        mode_ = other.mode_;
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

bool File::Open(const std::filesystem::path& path, OpenMode mode) {
    Close();
    const ModeTraits traits = TraitsOf(mode);
    // O_NONBLOCK keeps a FIFO under an .mp3 name from hanging the open; regular files
    // ignore it.
    const int descriptor = RetryOnInterrupt([&] {
        return ::open(path.c_str(), traits.flags | O_CLOEXEC | O_NONBLOCK, kNewFilePermissions);
    });
    if (descriptor < 0) return false;
    descriptor_ = descriptor;
    // The length is taken under the lock, once: this file's own writes keep it current.
    struct stat status {};
    if (RetryOnInterrupt([&] { return ::flock(descriptor_, traits.lock | LOCK_NB); }) != 0 ||
        fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
        Close();
        return false;
    }
    size_ = status.st_size;
    mode_ = status.st_mode;
    device_ = static_cast<std::uint64_t>(status.st_dev);
    inode_ = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

void File::Close() {
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

std::int64_t File::Size() const {
    return descriptor_ >= 0 ? size_ : -1;
}

bool File::IsReadOnly() const {
    return (mode_ & S_IWUSR) == 0;
}

FileIdentity File::Identity() const {
    if (descriptor_ < 0) return {};
    return {device_, inode_, size_};
}

std::int64_t File::ReadAt(std::int64_t offset, std::span<char> buffer) const {
    if (descriptor_ < 0 || offset < 0) return -1;
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t count = RetryOnInterrupt([&] {
            return ::pread(descriptor_, buffer.data() + done, buffer.size() - done,
                           static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        });
        if (count < 0) return -1;
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    return static_cast<std::int64_t>(done);
}

bool File::ReadExactAt(std::int64_t offset, std::span<char> buffer) const {
    return ReadAt(offset, buffer) == static_cast<std::int64_t>(buffer.size());
}

bool File::WriteAt(std::int64_t offset, std::span<const char> data) {
    if (descriptor_ < 0 || offset < 0) return false;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t count = RetryOnInterrupt([&] {
            return ::pwrite(descriptor_, data.data() + done, data.size() - done,
                            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        });
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    size_ = std::max(size_, offset + static_cast<std::int64_t>(data.size()));
    return true;
}

bool File::Truncate(std::int64_t length) {
    if (descriptor_ < 0 || length < 0 ||
        RetryOnInterrupt([&] { return ::ftruncate(descriptor_, static_cast<off_t>(length)); }) !=
            0) {
        return false;
    }
    size_ = length;
    return true;
}

bool File::Sync() {
    return descriptor_ >= 0 && ::fsync(descriptor_) == 0;
}

bool File::CopyOwnerAndPermissionsFrom(const File& source) {
    struct stat status {};
    if (descriptor_ < 0 || source.descriptor_ < 0 || fstat(source.descriptor_, &status) != 0)
        return false;
    // Only root may give a file away; for anyone else the file stays theirs, as it was.
    [[maybe_unused]] const int ignored = ::fchown(descriptor_, status.st_uid, status.st_gid);
    return ::fchmod(descriptor_, status.st_mode & 07777) == 0;
}

bool File::CopyFrom(const File& source, std::int64_t offset, std::int64_t targetOffset) {
    if (descriptor_ < 0 || !source.IsOpen() || offset < 0 || targetOffset < 0) return false;
    const std::int64_t end = source.Size();
    if (end < 0) return false;
    loff_t from = offset;
    loff_t to = targetOffset;
    while (from < end) {
        const ssize_t copied = RetryOnInterrupt([&] {
            return ::copy_file_range(source.descriptor_, &from, descriptor_, &to,
                                     static_cast<std::size_t>(end - from), 0);
        });
        if (copied > 0) {
            size_ = std::max<std::int64_t>(size_, to);
            continue;
        }
        if (copied == 0) return false;  // the source shrank under us
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;  // not supported here: copy through a buffer
    }
    std::vector<char> buffer(kCopyBufferSize);
    while (from < end) {
        const std::int64_t count = source.ReadAt(from, buffer);
        if (count <= 0 || !WriteAt(to, std::span(buffer.data(), static_cast<std::size_t>(count))))
            return false;
        from += count;
        to += count;
    }
    return true;
}

}  // namespace kavrena
