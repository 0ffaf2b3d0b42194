// What the tests need of the system that has no portable form: here POSIX.

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestFiles.h"

namespace kavrena::test {

ForeignLock::ForeignLock(const std::filesystem::path& path) {
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Non-blocking, so a lock already held elsewhere leaves held_ false instead of waiting; held_
    // is also false when the open fails.
    held_ = descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0;
}

ForeignLock::~ForeignLock() {
    // Closing the descriptor also drops the flock.
    if (descriptor_ >= 0) ::close(descriptor_);
}

namespace {

// Every kind is taken without waiting, so a conflict returns false at once.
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
            // The range covers bytes 2, 3 and 4 of the file.
            range.l_start = 2;
            range.l_len = 3;
            return ::fcntl(descriptor, F_SETLK, &range) == 0;
        }
    }
    // Reached only for a value outside the four kinds.
    return false;
}

}  // namespace

// The lock is taken in a child because record locks conflict only between processes: `ready`
// carries the child's one-byte result, and the child then blocks on `release` until the parent
// closes its write end.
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
    // Held only when the fork succeeded and the child reported 1.
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
}

LockingProcess::~LockingProcess() {
    // The order matters: closing `release` first lets the child's read return and the child exit,
    // so the waitpid that follows cannot hang.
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
    // Unlike AsUnprivilegedUser, this changes no owners, and a failed fork gives false.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

int OpenDescriptorCount() {
    int count = 0;
    // Each open descriptor is one entry in /proc/self/fd.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

bool OnPosix() {
    return true;
}

}  // namespace kavrena::test
