// On Linux the volumes are the mount table of this process.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Volumes.h"

namespace kavrena {
namespace {

TEST(PosixVolumes, TheMountTableOfThisProcessHoldsTheRoot) {
    const std::vector<Mount> mounts = MountedVolumes();
    ASSERT_FALSE(mounts.empty());
    EXPECT_TRUE(std::any_of(mounts.begin(), mounts.end(), [](const Mount& mount) {
        return mount.mountPoint == "/" && !mount.fileSystem.empty();
    }));
    for (const Mount& mount : mounts)
        EXPECT_TRUE(mount.mountPoint.is_absolute()) << mount.mountPoint;
}

}  // namespace
}  // namespace kavrena
