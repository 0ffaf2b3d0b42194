/*
 * Thin POSIX wrappers for file tests, renames, folder syncs, private folders, the XDG user folders
 * and local time text. The path tests stat the path, following symbolic links, and answer false or
 * an empty identity when stat fails.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace kavrena {
namespace {

bool StatOf(const std::filesystem::path& path, struct stat& status) {
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

bool FileExists(const std::filesystem::path& path) {
    struct stat status {};
    // Because stat follows links, a link to a regular file counts as an existing file.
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
    // When the owner-write bit is already set, chmod is skipped. Otherwise 07777 keeps the
    // permission, setuid, setgid and sticky bits and drops the file type: 0444 becomes 0644.
    return (status.st_mode & S_IWUSR) != 0 ||
           ::chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0;
}

FileIdentity IdentityOf(const std::filesystem::path& path) {
    struct stat status {};
    // A missing path or anything but a regular file gets the default identity, whose size is -1.
    if (!StatOf(path, status) || !S_ISREG(status.st_mode)) return {};
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size)};
}

bool SyncFolder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes the open fail for anything but a folder. The descriptor is closed whatever
    // fsync returned.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

bool MakePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (IsDirectory(folder)) return true;
    // create_directories also returns false when another process made the folder first, so the
    // folder is checked again before giving up. Only the last folder is chmodded to 0700; parents
    // it made keep their default mode.
    if (!std::filesystem::create_directories(folder, error) && !IsDirectory(folder)) return false;
    return ::chmod(folder.c_str(), S_IRWXU) == 0;
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as unset.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

namespace {

// $XDG_..._HOME when it is an absolute path, else the given folder under the home folder.
std::filesystem::path UserFolder(const char* variable, const char* underHome) {
    if (const auto value = EnvironmentValue(variable);
        value && std::filesystem::path(*value).is_absolute())
        return *value;
    // With HOME unset, "/" is used, so the config folder becomes "/.config".
    const std::filesystem::path home = EnvironmentValue("HOME").value_or("/");
    return home / underHome;
}

}  // namespace

std::filesystem::path StateFolder() {
    return UserFolder("XDG_STATE_HOME", ".local/state");
}

std::filesystem::path ConfigFolder() {
    return UserFolder("XDG_CONFIG_HOME", ".config");
}

std::int64_t SecondsNow() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string LocalTimeText(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // If the time cannot be converted, an empty string is returned.
    if (::localtime_r(&time, &local) == nullptr) return {};
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    return text.data();
}

}  // namespace kavrena
