#include "platform/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace kavrena {
namespace {

bool StatOf(const std::filesystem::path& path, struct stat& status) {
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

bool FileExists(const std::filesystem::path& path) {
    struct stat status {};
    return StatOf(path, status) && S_ISREG(status.st_mode);
}

bool IsDirectory(const std::filesystem::path& path) {
    struct stat status {};
    return StatOf(path, status) && S_ISDIR(status.st_mode);
}

bool RemoveFile(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0;
}

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool IsReadOnly(const std::filesystem::path& path) {
    struct stat status {};
    return StatOf(path, status) && (status.st_mode & S_IWUSR) == 0;
}

bool ClearReadOnly(const std::filesystem::path& path) {
    struct stat status {};
    if (!StatOf(path, status)) return false;
    return (status.st_mode & S_IWUSR) != 0 ||
           ::chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0;
}

}  // namespace kavrena
