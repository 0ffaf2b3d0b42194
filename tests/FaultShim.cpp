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

#include <dlfcn.h>
#include <signal.h>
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
} kCodes[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
              {"EACCES", EACCES}, {"EROFS", EROFS}};

// One process, one fault: the shim has no other place to keep it.
Fault& TheFault() {
    static Fault fault = [] {
        Fault parsed;
        const char* text = std::getenv("KAVRENA_FAULT");
        if (text == nullptr) return parsed;
        const std::string_view spec(text);
        const std::size_t first = spec.find(':');
        const std::size_t second = spec.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) return parsed;
        parsed.call = spec.substr(0, first);
        const std::string_view action = spec.substr(first + 1, second - first - 1);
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
