// What the tests need of the system that has no portable form: here POSIX.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "TestFiles.h"

namespace kavrena::test {

ForeignLock::ForeignLock(const std::filesystem::path& path) {
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    held_ = descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0;
}

ForeignLock::~ForeignLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

int OpenDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

bool OnPosix() {
    return true;
}

}  // namespace kavrena::test
