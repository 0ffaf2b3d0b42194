// Preloaded (LD_PRELOAD) into kavrena-cli by the tests: one chosen call of one system
// function fails, comes back empty or stops the process, so that errors a disk gives only
// on a bad day can be met on demand.
//
//   KAVRENA_FAULT=pread:EIO:3      the third pread fails with EIO
//   KAVRENA_FAULT=pread:short:2    the second pread reads nothing, as past the file's end
//   KAVRENA_FAULT=fsync:stop:1     the process stops itself (SIGSTOP) at its first fsync,
//                                  which then goes on when the process is continued
//
// The functions counted: pread, pwrite, copy_file_range, fsync.
//
//   KAVRENA_PLAIN_FILE_SYSTEM=1    the file system of a music player's memory card: no
//                                  unnamed files, no exchange of names, no renaming that
//                                  refuses to replace, no extended attributes

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

enum class Action { None, Fail, Short, Stop };

struct Fault {
    std::string_view call;
    Action action = Action::None;
    int code = 0;
    long nth = 0;
    long seen = 0;
};

constexpr struct {
    std::string_view name;
    int code;
} kCodes[] = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
              {"EFBIG", EFBIG}, {"EACCES", EACCES}, {"EROFS", EROFS}};

// One process, one fault: the shim has no other place to keep it.
Fault& TheFault() {
    static Fault fault = [] {
        Fault parsed;
        const char* text = std::getenv("KAVRENA_FAULT");
        if (text == nullptr) return parsed;
        const std::string_view setting(text);
        const std::size_t first = setting.find(':');
        const std::size_t second = setting.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) return parsed;
        parsed.call = setting.substr(0, first);
        const std::string_view action = setting.substr(first + 1, second - first - 1);
        parsed.nth = std::atol(text + second + 1);
        if (action == "short") {
            parsed.action = Action::Short;
        } else if (action == "stop") {
            parsed.action = Action::Stop;
        }
        for (const auto& known : kCodes) {
            if (known.name == action) {
                parsed.action = Action::Fail;
                parsed.code = known.code;
            }
        }
        return parsed;
    }();
    return fault;
}

Action Judge(std::string_view call) {
    Fault& fault = TheFault();
    if (fault.action == Action::None || call != fault.call || ++fault.seen != fault.nth)
        return Action::None;
    if (fault.action == Action::Stop) {
        ::raise(SIGSTOP);
        return Action::None;
    }
    if (fault.action == Action::Fail) errno = fault.code;
    return fault.action;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool PlainFileSystem() {
    static const bool plain = std::getenv("KAVRENA_PLAIN_FILE_SYSTEM") != nullptr;
    return plain;
}

bool Unnamed(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE;
}

using Open = int (*)(const char*, int, ...);

int OpenFile(const char* name, const char* path, int flags, mode_t mode) {
    if (PlainFileSystem() && Unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Next<Open>(name)(path, flags, mode);
}

using ReadAt = ssize_t (*)(int, void*, size_t, off_t);
using WriteAt = ssize_t (*)(int, const void*, size_t, off_t);

ssize_t Read(const char* name, int fd, void* buffer, size_t count, off_t offset) {
    switch (Judge("pread")) {
        case Action::Fail:
            return -1;
        case Action::Short:
            return 0;
        default:
            return Next<ReadAt>(name)(fd, buffer, count, offset);
    }
}

ssize_t Write(const char* name, int fd, const void* buffer, size_t count, off_t offset) {
    if (Judge("pwrite") == Action::Fail) return -1;
    return Next<WriteAt>(name)(fd, buffer, count, offset);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) != 0 || Unnamed(flags) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return OpenFile("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) != 0 || Unnamed(flags) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return OpenFile("open64", path, flags, mode);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    if (PlainFileSystem() && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    using Rename = int (*)(int, const char*, int, const char*, unsigned);
    return Next<Rename>("renameat2")(fromFolder, from, toFolder, to, flags);
}

ssize_t flistxattr(int fd, char* list, size_t size) {
    if (PlainFileSystem()) {
        errno = ENOTSUP;
        return -1;
    }
    return Next<ssize_t (*)(int, char*, size_t)>("flistxattr")(fd, list, size);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return Read("pread", fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return Read("pread64", fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    return Write("pwrite", fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    return Write("pwrite64", fd, buffer, count, offset);
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count,
                        unsigned flags) {
    if (Judge("copy_file_range") == Action::Fail) return -1;
    using Copy = ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned);
    return Next<Copy>("copy_file_range")(in, inOffset, out, outOffset, count, flags);
}

int fsync(int fd) {
    if (Judge("fsync") == Action::Fail) return -1;
    return Next<int (*)(int)>("fsync")(fd);
}
}
