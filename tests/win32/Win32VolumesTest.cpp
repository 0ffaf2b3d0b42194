// On Windows the volumes are the drive letters.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Volumes.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// Checks that MountedVolumes reports each drive as a root of the form "C:\" with a non-empty
// fileSystem, and that the drive holding the Windows directory appears with fileSystem "fixed".
TEST(Win32Volumes, EveryDriveIsALetterRootOfAKnownKindAndTheSystemDriveIsAmongThem) {
    const std::vector<Mount> mounts = MountedVolumes();
    ASSERT_FALSE(mounts.empty());
    for (const Mount& mount : mounts) {
        const std::wstring& root = mount.mountPoint.native();
        // A lowercase letter or a bare "C:" without the backslash fails this check.
        EXPECT_TRUE(root.size() == 3 && root[0] >= L'A' && root[0] <= L'Z' && root[1] == L':' &&
                    root[2] == L'\\')
            << mount.mountPoint;
        EXPECT_FALSE(mount.fileSystem.empty()) << mount.mountPoint;
    }
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    // root_path turns a directory such as "C:\Windows" into "C:\", the form the mount points are
    // compared in.
    const fs::path systemDrive = fs::path(windows).root_path();
    EXPECT_TRUE(std::any_of(mounts.begin(), mounts.end(), [&](const Mount& mount) {
        return mount.mountPoint == systemDrive && mount.fileSystem == "fixed";
    })) << systemDrive;
}

TEST(Win32Volumes, ADriveLetterMatchesInEitherCase) {
    const VolumeTable volumes({{L"C:\\", "fixed"}, {L"D:\\", "removable"}}, L"C:\\Music");
    // The lowercase "c:" resolves to the root as spelled in the table, "C:\".
    EXPECT_EQ(volumes.Holding(L"c:\\music\\a.mp3"), fs::path(L"C:\\"));
    // A drive letter absent from the table yields no volume.
    EXPECT_EQ(volumes.Holding(L"E:\\x"), std::nullopt);
}

}  // namespace
}  // namespace kavrena
