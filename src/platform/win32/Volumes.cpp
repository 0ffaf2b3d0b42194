#include <windows.h>

#include "platform/Volumes.h"

namespace kavrena {
namespace {

// GetDriveTypeW's answer as a word, like a file system's name on Linux; none for a root
// that is no drive.
std::string DriveKind(const std::filesystem::path& root) {
    switch (GetDriveTypeW(root.c_str())) {
        case DRIVE_REMOVABLE:
            return "removable";
        case DRIVE_FIXED:
            return "fixed";
        case DRIVE_REMOTE:
            return "remote";
        case DRIVE_CDROM:
            return "cdrom";
        case DRIVE_RAMDISK:
            return "ramdisk";
        default:
            return {};
    }
}

}  // namespace

std::vector<Mount> MountedVolumes() {
    std::wstring drives(64, L'\0');
    for (;;) {
        const DWORD length =
            GetLogicalDriveStringsW(static_cast<DWORD>(drives.size()), drives.data());
        if (length == 0) return {};
        if (length < drives.size()) {
            drives.resize(length);
            break;
        }
        drives.resize(length + 1);  // the space needed, its last zero not counted
    }
    std::vector<Mount> mounts;
    for (const std::filesystem::path& root : ParseDriveStrings(drives)) {
        if (std::string kind = DriveKind(root); !kind.empty())
            mounts.push_back({root, std::move(kind)});
    }
    return mounts;
}

}  // namespace kavrena
