/*
 * Wraps POSIX calls for file and folder queries, renames, permission changes, directory listing,
 * per-volume flushing, user folder lookup and local time text behind the platform file-system
 * interface. Most functions report failure as false, an empty value or an empty list rather than
 * an error code. VolumeFlush collects keys with Add, then Flush syncs each volume once and hands
 * back the keys whose volume failed. The folder helpers read the XDG variables first and fall back
 * to folders under HOME.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "platform/posix/SystemCall.h"

namespace kavrena {
namespace {

bool StatOf(const std::filesystem::path& path, struct stat& status) {
    return ::stat(path.c_str(), &status) == 0;
}

// Runs `call` on the open folder; false when the folder cannot be opened.
template <typename Call>
bool WithFolder(const std::filesystem::path& folder, Call call) {
    // The descriptor is closed whatever `call` returns; true means it returned 0.
    const int descriptor = RetryOnInterrupt(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (descriptor < 0) return false;
    const bool done = call(descriptor) == 0;
    ::close(descriptor);
    return done;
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

bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Any error other than the two that mean the flag is unsupported, such as the target existing,
    // ends here with false.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // Where the file system cannot refuse to replace: a file gets its new name as a second
    // link, which fails when the name is taken; a folder is looked at first.
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) return false;
    // lstat means a symbolic link is moved as a link by link() rather than being treated as its
    // target.
    if (!S_ISDIR(status.st_mode))
        return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
    if (::lstat(to.c_str(), &status) == 0 || errno != ENOENT) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool IsReadOnly(const std::filesystem::path& path) {
    struct stat status {};
    return StatOf(path, status) && (status.st_mode & S_IWUSR) == 0;
}

bool ClearReadOnly(const std::filesystem::path& path) {
    struct stat status {};
    if (!StatOf(path, status)) return false;
    // The mask keeps all permission bits and adds the owner's write bit; a file that is already
    // writable is left untouched and counts as done.
    return (status.st_mode & S_IWUSR) != 0 ||
           ::chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0;
}

// Cuts at the last slash: "a/b" gives "a", "/x" gives "/", and "x" with no slash gives ".".
std::filesystem::path FolderHolding(const std::filesystem::path& path) {
    const std::string& name = path.native();
    const std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::filesystem::path("/") : std::filesystem::path(name.substr(0, slash));
}

// Returns an empty list both when the folder cannot be opened and when nothing matches. The
// entries "." and ".." are included whenever the prefix matches them, which an empty prefix always
// does.
std::vector<std::string> NamesStartingWith(const std::filesystem::path& folder,
                                           std::string_view prefix) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::string_view(entry->d_name).starts_with(prefix)) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

// Uses lstat, so a symbolic link gives no id even when it points at a regular file.
std::optional<FileId> RegularFileIdAt(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(status.st_ino)};
}

bool SyncFolder(const std::filesystem::path& folder) {
    return WithFolder(folder, [](int descriptor) { return ::fsync(descriptor); });
}

void IgnoreFileSizeLimitSignal() {
    // With SIGXFSZ ignored, a write past the size limit fails with EFBIG instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
}

// Keys are grouped by the file's volume id, and the first file seen on a volume picks the folder
// used to reach it.
void VolumeFlush::Add(const File& file, std::size_t key) {
    const std::uint64_t id = file.Id().volume;
    for (Volume& volume : volumes_) {
        if (volume.id == id) {
            volume.keys.push_back(key);
            return;
        }
    }
    volumes_.push_back({id, FolderHolding(file.Path()), {key}});
}

std::vector<std::size_t> VolumeFlush::Flush() {
    std::vector<std::size_t> failed;
    for (const Volume& volume : volumes_) {
        // syncfs flushes the whole file system holding the folder. Every key of that volume is
        // reported when the folder will not open or the sync fails.
        if (!WithFolder(volume.folder, [](int descriptor) { return ::syncfs(descriptor); }))
            failed.insert(failed.end(), volume.keys.begin(), volume.keys.end());
    }
    // Clearing lets the next round start from no volumes.
    volumes_.clear();
    return failed;
}

FileIdentity IdentityOf(const std::filesystem::path& path) {
    struct stat status {};
    // Follows symbolic links and accepts only regular files; otherwise the identity is left empty.
    if (!StatOf(path, status) || !S_ISREG(status.st_mode)) return {};
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size)};
}

// Describes the entry itself, of any type, without following a link.
FileIdentity EntryIdentityOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {};
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size)};
}

bool MakePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists keeps its mode; only one made here, or found made meanwhile, is
    // set to owner-only 0700.
    if (IsDirectory(folder)) return true;
    if (!std::filesystem::create_directories(folder, error) && !IsDirectory(folder)) return false;
    return ::chmod(folder.c_str(), S_IRWXU) == 0;
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts the same as an unset one.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

namespace {

// $XDG_..._HOME when it is an absolute path, else the given folder under the home folder.
std::filesystem::path UserFolder(const char* variable, const char* underHome) {
    if (const auto value = EnvironmentValue(variable);
        value && std::filesystem::path(*value).is_absolute())
        return *value;
    // A missing HOME gives "/" as the base, so the config folder becomes "/.config".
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

PlacesForHelp HelpPlaces() {
    // These are shown to the user as written, with the variables left unexpanded.
    return {"$XDG_CONFIG_HOME/kavrena/kavrena.conf", "$XDG_STATE_HOME/kavrena/journal",
            "man kavrena-cli"};
}

std::int64_t SecondsNow() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string LocalTimeText(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // A failed conversion gives empty text; the 19-character stamp fits the 32-byte buffer.
    if (::localtime_r(&time, &local) == nullptr) return {};
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    return text.data();
}

}  // namespace kavrena
