#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrena {

// A volume a user may pick, known by the folder it is mounted on: a mount point on Linux,
// a drive's root ("C:\\") on Windows.
struct Mount {
    std::filesystem::path mountPoint;
    std::string fileSystem;  // "ext4", "tmpfs", ...; on Windows the drive's kind: "fixed", ...
};

// The mounts of a table in the format of /proc/self/mountinfo. A mount point mounted over
// again appears once, where its last mounting stood: only that one is seen.
std::vector<Mount> ParseMountTable(std::string_view mountinfo);

// The roots in the list GetLogicalDriveStringsW fills: names each ended by a zero, the
// list by another.
std::vector<std::filesystem::path> ParseDriveStrings(std::wstring_view drives);

// The volumes of this system now: the mount table on Linux, the drive letters on Windows.
std::vector<Mount> MountedVolumes();

// True when `path` is `root` or lies beneath it; both absolute and normal. A drive letter
// matches in either case.
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& root);

class VolumeTable {
  public:
    // The volumes a user picks from are the real file systems mounted on folders, and
    // the one holding the start folder whatever it is (in a container that is often an
    // overlay or a tmpfs).
    VolumeTable(std::vector<Mount> mounts, const std::filesystem::path& startFolder);

    // The table of this process, started in its current folder.
    static VolumeTable OfThisProcess();

    // Mount points in name order.
    const std::vector<std::filesystem::path>& Listed() const { return listed_; }
    const std::filesystem::path& StartVolume() const { return startVolume_; }

    // The listed volume the path lies on; none when the path's own volume is not listed
    // (a file under /proc lies on proc, not on the volume mounted at /).
    std::optional<std::filesystem::path> Holding(const std::filesystem::path& path) const;

  private:
    std::vector<Mount> mounts_;
    std::vector<std::filesystem::path> listed_;
    std::filesystem::path startVolume_;
};

}  // namespace kavrena
