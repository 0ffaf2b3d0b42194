// Copying a file's content, holes included, and what else a file carries: owner, mode,
// extended attributes and flags.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/posix/SystemCall.h"

namespace kavrena {
namespace {

constexpr std::size_t kCopyBufferSize = 256 * 1024;

// The flags a copy carries: those a user may set, but for the two that would stop the
// copy being written or renamed (the original cannot hold them while we write it anyway).
constexpr int kCarriedFlags = FS_FL_USER_MODIFIABLE & ~(FS_IMMUTABLE_FL | FS_APPEND_FL);

bool CopyUnsupported(int code) {
    return code == EXDEV || code == ENOSYS || code == EINVAL || code == EOPNOTSUPP;
}

bool NotSupportedHere(int code) {
    return code == ENOTTY || code == ENOTSUP || code == EINVAL || code == ENOSYS;
}

struct DataRange {
    std::int64_t start;
    std::int64_t end;
};

// The next stretch of data from `position` on, a hole before it skipped; the whole rest
// where the file system does not tell holes from data.
DataRange NextData(int descriptor, std::int64_t position, std::int64_t end) {
    const off_t data = ::lseek(descriptor, static_cast<off_t>(position), SEEK_DATA);
    if (data < 0) return errno == ENXIO ? DataRange{end, end} : DataRange{position, end};
    const off_t hole = ::lseek(descriptor, data, SEEK_HOLE);
    return {data, hole < 0 ? end : std::min<std::int64_t>(hole, end)};
}

// The names of a file's extended attributes; none where the file system has none.
std::optional<std::vector<std::string>> AttributeNames(int descriptor) {
    std::string list;
    for (;;) {
        const ssize_t size = ::flistxattr(descriptor, nullptr, 0);
        if (size < 0)
            return NotSupportedHere(errno) ? std::optional(std::vector<std::string>())
                                           : std::nullopt;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(descriptor, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return std::nullopt;  // ERANGE: the list grew meanwhile
    }
    std::vector<std::string> names;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = list.find('\0', start);
        names.push_back(list.substr(start, end - start));
        start = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

std::optional<std::string> AttributeValue(int descriptor, const std::string& name) {
    for (;;) {
        const ssize_t size = ::fgetxattr(descriptor, name.c_str(), nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(descriptor, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;
    }
}

// Access lists are attributes too: copying all of them after the mode carries them whole.
bool CopyExtendedAttributes(int from, int to) {
    const auto wanted = AttributeNames(from);
    const auto present = AttributeNames(to);
    if (!wanted || !present) return false;
    for (const std::string& name : *present) {
        if (std::find(wanted->begin(), wanted->end(), name) == wanted->end() &&
            ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            return false;  // say, an access list inherited from the folder
        }
    }
    for (const std::string& name : *wanted) {
        const std::optional<std::string> value = AttributeValue(from, name);
        if (!value || ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    return true;
}

bool CopyFlags(int from, int to) {
    int wanted = 0;
    int present = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &wanted) != 0) return NotSupportedHere(errno);
    if (::ioctl(to, FS_IOC_GETFLAGS, &present) != 0) return (wanted & kCarriedFlags) == 0;
    const int next = (present & ~kCarriedFlags) | (wanted & kCarriedFlags);
    return next == present || ::ioctl(to, FS_IOC_SETFLAGS, &next) == 0;
}

}  // namespace

bool File::CopyOwnerFrom(const File& source) {
    struct stat wanted {};
    struct stat present {};
    if (descriptor_ < 0 || source.descriptor_ < 0 || ::fstat(source.descriptor_, &wanted) != 0 ||
        ::fstat(descriptor_, &present) != 0) {
        return false;
    }
    if (present.st_uid == wanted.st_uid && present.st_gid == wanted.st_gid) return true;
    // Only root may give a file away, and an owner only to a group of his own.
    return ::fchown(descriptor_, wanted.st_uid, wanted.st_gid) == 0;
}

bool File::CopyAttributesFrom(const File& source) {
    struct stat wanted {};
    if (descriptor_ < 0 || source.descriptor_ < 0 || ::fstat(source.descriptor_, &wanted) != 0 ||
        ::fchmod(descriptor_, wanted.st_mode & 07777) != 0 ||
        !CopyExtendedAttributes(source.descriptor_, descriptor_) ||
        !CopyFlags(source.descriptor_, descriptor_)) {
        return false;
    }
    // The system may drop a set-group bit silently; what it dropped the copy lacks.
    struct stat now {};
    if (::fstat(descriptor_, &now) != 0) return false;
    mode_ = now.st_mode;
    return now.st_mode == wanted.st_mode && now.st_uid == wanted.st_uid &&
           now.st_gid == wanted.st_gid;
}

bool File::CopyFrom(const File& source, std::int64_t offset, std::int64_t targetOffset) {
    if (descriptor_ < 0 || !source.IsOpen() || offset < 0 || targetOffset < 0)
        return Fail(FileError::Other);
    const std::int64_t end = source.Size();
    const std::int64_t shift = targetOffset - offset;
    for (std::int64_t position = offset; position < end;) {
        const DataRange data = NextData(source.descriptor_, position, end);
        if (data.start >= end) break;
        if (!CopyRange(source, data.start, data.start + shift, data.end - data.start)) return false;
        position = data.end;
    }
    // A hole at the end has no data to copy: the length alone makes it.
    return end + shift <= size_ || Truncate(end + shift);
}

bool File::OverwriteWith(const File& source) {
    if (descriptor_ < 0 || !source.IsOpen()) return Fail(FileError::Other);
    const std::int64_t end = source.Size();
    for (std::int64_t position = 0; position < end;) {
        const DataRange data = NextData(source.descriptor_, position, end);
        if (data.start > position && !ZeroRange(position, data.start - position)) return false;
        if (data.start >= end) break;
        if (!CopyRange(source, data.start, data.start, data.end - data.start)) return false;
        position = data.end;
    }
    return Truncate(end);
}

bool File::CopyRange(const File& source, std::int64_t from, std::int64_t to, std::int64_t count) {
    Wrote();
    loff_t in = from;
    loff_t out = to;
    const loff_t stop = from + count;
    while (in < stop) {
        const ssize_t copied = RetryOnInterrupt([&] {
            return ::copy_file_range(source.descriptor_, &in, descriptor_, &out,
                                     static_cast<std::size_t>(stop - in), 0);
        });
        if (copied > 0) {
            size_ = std::max<std::int64_t>(size_, out);
            continue;
        }
        if (copied == 0) return source.Fail(source.WhyShort());
        if (!CopyUnsupported(errno)) return Fail(FileErrorFromSystem(errno, true));
        break;  // not supported here: copy through a buffer
    }
    std::vector<char> buffer(static_cast<std::size_t>(
        std::min<std::int64_t>(kCopyBufferSize, std::max<std::int64_t>(stop - in, 0))));
    while (in < stop) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(std::ssize(buffer), stop - in));
        const std::int64_t got = source.ReadAt(in, std::span(buffer.data(), chunk));
        if (got <= 0) return source.Fail(got < 0 ? source.Error() : source.WhyShort());
        if (!WriteAt(out, std::span(buffer.data(), static_cast<std::size_t>(got)))) return false;
        in += got;
        out += got;
    }
    return true;
}

bool File::ZeroRange(std::int64_t from, std::int64_t count) {
    Wrote();
    if (::fallocate(descriptor_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                    static_cast<off_t>(from), static_cast<off_t>(count)) == 0) {
        return true;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) return Fail(FileErrorFromSystem(errno, true));
    // Without holes, zeros; past the end the final length brings them.
    const std::string zeros(kCopyBufferSize, '\0');
    for (std::int64_t at = from; at < std::min(from + count, size_);) {
        const std::int64_t chunk =
            std::min<std::int64_t>({std::ssize(zeros), from + count - at, size_ - at});
        if (!WriteAt(at, std::span(zeros.data(), static_cast<std::size_t>(chunk)))) return false;
        at += chunk;
    }
    return true;
}

}  // namespace kavrena
