#include "TestFiles.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kavrena::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavrena-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may leave a read-only file or folder behind.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::filesystem::permissions(
            it->path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) throw std::runtime_error("cannot read " + path.string());
    // One read of the whole file: tests read files of many megabytes too.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return bytes;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

std::string Zeros(std::size_t count) {
    return std::string(count, '\0');
}

ForeignLock::ForeignLock(const std::filesystem::path& path) {
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    held_ = descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0;
}

ForeignLock::~ForeignLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool LeftoverIn(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".kavrena-")) return true;
    }
    return false;
}

namespace {

bool TakeLock(int descriptor, LockKind kind) {
    switch (kind) {
        case LockKind::FlockShared:
            return ::flock(descriptor, LOCK_SH | LOCK_NB) == 0;
        case LockKind::FlockExclusive:
            return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        case LockKind::RecordRead:
        case LockKind::RecordWrite: {
            // A few bytes only: any overlap must refuse a whole-file lock.
            struct flock range {};
            range.l_type = kind == LockKind::RecordRead ? F_RDLCK : F_WRLCK;
            range.l_whence = SEEK_SET;
            range.l_start = 2;
            range.l_len = 3;
            return ::fcntl(descriptor, F_SETLK, &range) == 0;
        }
    }
    return false;
}

}  // namespace

LockingProcess::LockingProcess(const std::filesystem::path& path, LockKind kind) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int descriptor = ::open(path.c_str(), O_RDWR);
        const char held = descriptor >= 0 && TakeLock(descriptor, kind) ? 1 : 0;
        [[maybe_unused]] const auto told = ::write(ready[1], &held, 1);
        char ignored;
        [[maybe_unused]] const auto done = ::read(release[0], &ignored, 1);  // until released
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char held = 0;
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
}

LockingProcess::~LockingProcess() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

bool AsNobody(const std::function<bool()>& checks) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped && checks() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

int OpenDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

}  // namespace kavrena::test
