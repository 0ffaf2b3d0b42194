// The least system work a durable in-place rewrite can do: per file open, read the first
// 4,096 and the last 128 bytes, write them back unchanged, close; then one flush of the
// volume for the whole folder, as kavrena-cli does before it says it is done. Files stay
// byte-identical.
//
//     floor_inplace FOLDER

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "FolderFiles.h"

namespace {

bool Process(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat status {};
    std::array<char, 4096> head{};
    std::array<char, 128> tail{};
    bool ok = ::fstat(descriptor, &status) == 0 &&
              status.st_size >= static_cast<off_t>(head.size() + tail.size());
    const off_t tailOffset = ok ? status.st_size - static_cast<off_t>(tail.size()) : 0;
    ok =
        ok && ::pread(descriptor, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    ok = ok && ::pread(descriptor, tail.data(), tail.size(), tailOffset) ==
                   static_cast<ssize_t>(tail.size());
    ok = ok &&
         ::pwrite(descriptor, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    ok = ok && ::pwrite(descriptor, tail.data(), tail.size(), tailOffset) ==
                   static_cast<ssize_t>(tail.size());
    return ::close(descriptor) == 0 && ok;
}

bool FlushVolume(const char* folder) {
    const int descriptor = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = descriptor >= 0 && ::syncfs(descriptor) == 0;
    if (descriptor >= 0) ::close(descriptor);
    return flushed;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = RunOverFolder(argc, argv, "floor_inplace", Process);
    return status != 0 || FlushVolume(argv[1]) ? status : 1;
}
