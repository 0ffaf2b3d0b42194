/*
 * Turns a mount table, or a Windows drive list, into the volumes a user may pick, and finds the
 * listed volume that holds a path. ParseMountTable reads mountinfo lines into Mounts of mount
 * point and file system type. VolumeTable keeps those mounts, takes the deepest mount holding the
 * start folder as the start volume, and lists it with every mount point that is a folder on a file
 * system outside the noise list, sorted and without duplicates. Holding then looks up a path
 * against the mounts and that list.
 */
#include "platform/Volumes.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <system_error>

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// Kernel interfaces, memory-backed scratch space and container layers: nothing a user
// keeps music on.
constexpr std::string_view kNoiseFileSystems[] = {
    "proc",    "sysfs",    "cgroup",     "cgroup2",   "tmpfs",    "devtmpfs",    "devpts",
    "overlay", "aufs",     "mqueue",     "debugfs",   "tracefs",  "securityfs",  "pstore",
    "bpf",     "configfs", "fusectl",    "hugetlbfs", "autofs",   "binfmt_misc", "efivarfs",
    "nsfs",    "ramfs",    "rpc_pipefs", "selinuxfs", "squashfs", "fuse.lxcfs",  "fuse.portal",
};

// An exact, case-sensitive match against the list; a linear search is enough for about thirty
// names.
bool IsNoise(std::string_view fileSystem) {
    return std::find(std::begin(kNoiseFileSystems), std::end(kNoiseFileSystems), fileSystem) !=
           std::end(kNoiseFileSystems);
}

// Not listed, yet they hold a user's files now and then (a tmpfs /tmp): a folder there is
// shown on the listed volume above it.
constexpr std::string_view kScratchFileSystems[] = {"tmpfs", "ramfs", "overlay", "aufs",
                                                    "squashfs"};

bool IsScratch(std::string_view fileSystem) {
    return std::find(std::begin(kScratchFileSystems), std::end(kScratchFileSystems), fileSystem) !=
           std::end(kScratchFileSystems);
}

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// The table writes a space, tab, newline or backslash in a path as "\" and three octal digits.
std::string Unescape(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The check `i + 3 < size` makes sure three characters follow the backslash. A backslash
        // without three octal digits after it is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
            IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
            // "\040" gives 0*64 + 4*8 + 0 = 32, a space, so "/mnt/my\040disk" becomes "/mnt/my
            // disk".
            text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                             (field[i + 3] - '0')));
            i += 3;
        } else {
            text.push_back(field[i]);
        }
    }
    return text;
}

// Mount ID, parent ID, device, root, mount point, options, optional fields, "-",
// file system type, source, super options.
constexpr std::size_t kMountPointField = 4;
// Optional fields start at index 6 and run up to the lone "-", so their count varies from line to
// line.
constexpr std::size_t kFirstOptionalField = 6;

std::optional<Mount> ParseMountLine(const std::string& line) {
    std::istringstream stream(line);
    const std::vector<std::string> fields{std::istream_iterator<std::string>(stream),
                                          std::istream_iterator<std::string>()};
    // A line of seven fields or fewer cannot hold the separator and a type after it, so it is
    // skipped.
    if (fields.size() <= kFirstOptionalField) return std::nullopt;
    const auto separator = std::find(fields.begin() + kFirstOptionalField, fields.end(), "-");
    // The type is the field right after "-". A line without "-", or ending in it, yields no mount.
    if (separator == fields.end() || std::next(separator) == fields.end()) return std::nullopt;
    // The path is unescaped before it is normalised. A mount point that is not absolute is
    // dropped.
    const fs::path mountPoint = fs::path(Unescape(fields[kMountPointField])).lexically_normal();
    if (!mountPoint.is_absolute()) return std::nullopt;
    return Mount{mountPoint, *std::next(separator)};
}

// "c:" and "C:" name one drive.
fs::path WithCapitalDrive(const fs::path& path) {
    const fs::path::string_type& native = path.native();
    // This runs on every system: any path whose first character is a lowercase letter and whose
    // second is ':' is changed.
    if (native.size() < 2 || native[1] != ':' || native[0] < 'a' || native[0] > 'z') return path;
    fs::path::string_type capital = native;
    capital[0] = static_cast<fs::path::value_type>(capital[0] - 'a' + 'A');
    return capital;
}

fs::path Normal(const fs::path& path) {
    fs::path normal = WithCapitalDrive(path.lexically_normal());
    // "/a/b/" and "/a/b" are one folder.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

bool IsFolder(const fs::path& path) {
    std::error_code error;
    // The error_code overload returns false on failure instead of throwing.
    return fs::is_directory(path, error);
}

}  // namespace

std::vector<Mount> ParseMountTable(std::string_view mountinfo) {
    std::vector<Mount> mounts;
    std::istringstream lines{std::string(mountinfo)};
    for (std::string line; std::getline(lines, line);) {
        std::optional<Mount> mount = ParseMountLine(line);
        if (!mount) continue;
        // A later line for the same mount point replaces the earlier one and moves to the end, so
        // the mount stacked last wins.
        std::erase_if(
            mounts, [&](const Mount& earlier) { return earlier.mountPoint == mount->mountPoint; });
        mounts.push_back(std::move(*mount));
    }
    return mounts;
}

std::vector<fs::path> ParseDriveStrings(std::wstring_view drives) {
    std::vector<fs::path> roots;
    // The list is NUL-separated and ends in an empty entry: "C:\\\0D:\\\0\0" gives "C:\\" and
    // "D:\\". A last entry without its NUL is still taken, since npos is clamped to the size.
    while (!drives.empty() && drives.front() != L'\0') {
        const std::size_t end = std::min(drives.find(L'\0'), drives.size());
        roots.emplace_back(drives.substr(0, end));
        drives.remove_prefix(std::min(end + 1, drives.size()));
    }
    return roots;
}

bool IsWithin(const fs::path& path, const fs::path& root) {
    const fs::path normalPath = Normal(path);
    const fs::path normalRoot = Normal(root);
    // Whole components are compared: "/mnt/a" lies within "/mnt", but "/mnta" does not. "/" holds
    // every absolute path.
    return std::mismatch(normalRoot.begin(), normalRoot.end(), normalPath.begin(), normalPath.end())
               .first == normalRoot.end();
}

VolumeTable::VolumeTable(std::vector<Mount> mounts, const fs::path& startFolder)
    : mounts_(std::move(mounts)) {
    // Without a mount table the whole tree is one volume.
    if (mounts_.empty()) mounts_.push_back({fs::path("/"), ""});
    const fs::path start = Normal(startFolder);
    const Mount* deepest = nullptr;
    for (const Mount& mount : mounts_) {
        // A mount inside the current deepest one replaces it: for a start of /home/u with mounts /
        // and /home, the result is /home.
        if (IsWithin(start, mount.mountPoint) &&
            (!deepest || IsWithin(mount.mountPoint, deepest->mountPoint))) {
            deepest = &mount;
        }
    }
    // When no mount holds the start, as for a relative path, its root path is used, and that may
    // be empty.
    startVolume_ = deepest ? deepest->mountPoint : start.root_path();
    // The start volume is listed even on a noise file system.
    listed_.push_back(startVolume_);
    for (const Mount& mount : mounts_) {
        if (!IsNoise(mount.fileSystem) && IsFolder(mount.mountPoint))
            listed_.push_back(mount.mountPoint);
    }
    std::sort(listed_.begin(), listed_.end());
    // unique only removes neighbours, which is why the list is sorted first. It drops the start
    // volume when it is also a mount point.
    listed_.erase(std::unique(listed_.begin(), listed_.end()), listed_.end());
}

VolumeTable VolumeTable::OfThisProcess() {
    std::error_code error;
    fs::path start = fs::current_path(error);
    if (error) start = "/";
    return VolumeTable(MountedVolumes(), start);
}

std::optional<fs::path> VolumeTable::Holding(const fs::path& path) const {
    const fs::path normal = Normal(path);
    const Mount* deepest = nullptr;
    for (const Mount& mount : mounts_) {
        if (IsWithin(normal, mount.mountPoint) &&
            (!deepest || IsWithin(mount.mountPoint, deepest->mountPoint))) {
            deepest = &mount;
        }
    }
    const auto listed = [this](const fs::path& root) {
        return std::find(listed_.begin(), listed_.end(), root) != listed_.end();
    };
    if (!deepest) {
        // A path outside every mount still belongs to the start volume when it lies within it.
        if (IsWithin(normal, startVolume_) && listed(startVolume_)) return startVolume_;
        return std::nullopt;
    }
    if (listed(deepest->mountPoint)) return deepest->mountPoint;
    // An unlisted mount that is not scratch space, such as proc, belongs to no volume.
    if (!IsScratch(deepest->fileSystem)) return std::nullopt;
    const fs::path* above = nullptr;
    for (const fs::path& root : listed_) {
        // For a tmpfs /tmp with "/" listed, the deepest listed root above the path is "/", and
        // that is what is returned.
        if (IsWithin(normal, root) && (!above || IsWithin(root, *above))) above = &root;
    }
    if (!above) return std::nullopt;
    return *above;
}

}  // namespace kavrena
