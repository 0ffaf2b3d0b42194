// The volumes that stand in for drives: the two system lists they are read from, and the
// choice among them. Both parsers are plain text, so each system checks the other's too.

#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Described(const std::vector<Mount>& mounts) {
    std::vector<std::string> described;
    for (const Mount& mount : mounts)
        described.push_back(mount.mountPoint.generic_string() + " " + mount.fileSystem);
    return described;
}

struct TableCase {
    const char* name;
    std::string_view table;
    std::vector<std::string> mounts;
};

const TableCase kTableCases[] = {
    {"no optional fields", "22 28 0:21 / /proc rw,relatime - proc proc rw\n", {"/proc proc"}},
    {"several optional fields",
     "36 35 98:0 /mnt1 /mnt/parent rw,noatime shared:1 master:2 propagate_from:3 - ext3 "
     "/dev/root rw\n",
     {"/mnt/parent ext3"}},
    {"escaped space, tab and backslash",
     "50 28 8:2 / /media/My\\040Music\\011and\\134more rw - vfat /dev/sdb1 rw\n",
     {"/media/My Music\tand\\more vfat"}},
    {"a point mounted over keeps the last, in its place",
     "24 1 8:1 / /data rw - ext4 /dev/sda1 rw\n"
     "25 1 8:2 / /home rw - ext4 /dev/sda2 rw\n"
     "26 24 0:5 / /data rw - tmpfs tmpfs rw\n",
     {"/home ext4", "/data tmpfs"}},
    {"broken lines are skipped",
     "27 1 8:1 / /short\n"
     "28 1 8:1 / /no-separator rw shared:1 ext4 /dev/sda1 rw\n"
     "29 1 8:1 / relative rw - ext4 /dev/sda1 rw\n"
     "30 1 8:1 / /fine rw -\n"
     "31 1 8:1 / /good xfs /dev/sda1 rw\n"
     "32 1 8:1 / /good rw - xfs /dev/sda1 rw\n",
     {"/good xfs"}},
};

TEST(Volumes, MountTableGivesMountPointsAndTypes) {
    for (const TableCase& tableCase : kTableCases) {
        const std::vector<Mount> mounts = ParseMountTable(tableCase.table);
        // A Linux mount point is absolute on Linux only: elsewhere each line is refused.
        if (!fs::path("/proc").is_absolute()) {
            EXPECT_TRUE(mounts.empty()) << tableCase.name;
            continue;
        }
        EXPECT_EQ(Described(mounts), tableCase.mounts) << tableCase.name;
    }
}

TEST(Volumes, DriveStringsGiveEveryRootUpToTheEmptyOne) {
    using namespace std::string_view_literals;
    struct DriveCase {
        std::wstring_view drives;
        std::vector<fs::path> roots;
    };
    const DriveCase cases[] = {
        {L"C:\\\0D:\\\0Z:\\\0\0"sv, {L"C:\\", L"D:\\", L"Z:\\"}},
        {L"C:\\\0"sv, {L"C:\\"}},  // the last zero cut off
        {L"C:\\\0\0D:\\\0\0"sv, {L"C:\\"}},
        {L"\0"sv, {}},
        {L""sv, {}},
    };
    for (const DriveCase& driveCase : cases)
        EXPECT_EQ(ParseDriveStrings(driveCase.drives), driveCase.roots);
}

TEST(Volumes, WithinComparesWholeNames) {
    struct WithinCase {
        fs::path path;
        fs::path root;
        bool within;
    };
    const WithinCase cases[] = {
        {"/a/b/c", "/a/b", true},     {"/a/b", "/a/b", true},
        {"/a/b/", "/a/b/", true},     {"/a", "/", true},
        {"/a/bc", "/a/b", false},     {"/a", "/a/b", false},
        {"/a/b/../c", "/a/b", false},
    };
    for (const WithinCase& within : cases)
        EXPECT_EQ(IsWithin(within.path, within.root), within.within)
            << within.path << " in " << within.root;
}

// A machine in a folder: real file systems, kernel noise, a bind-mounted file, a mount
// point that is gone, and the start folder on an overlay.
TEST(Volumes, ListsRealVolumesAndTheStartFoldersWhateverItIs) {
    const test::TempDir machine;
    for (const char* folder : {"data", "proc", "shm", "start/deep"})
        fs::create_directories(machine / folder);
    test::WriteBytes(machine / "hosts", "127.0.0.1 localhost\n");
    const std::vector<Mount> mounts = {
        {machine.Path(), "ext4"},       {machine / "proc", "proc"},  {machine / "shm", "tmpfs"},
        {machine / "data", "xfs"},      {machine / "hosts", "ext4"}, {machine / "gone", "ext4"},
        {machine / "start", "overlay"},
    };

    const VolumeTable volumes(mounts, machine / "start" / "deep");

    EXPECT_EQ(volumes.Listed(),
              (std::vector<fs::path>{machine.Path(), machine / "data", machine / "start"}));
    EXPECT_EQ(volumes.StartVolume(), machine / "start");
    struct HoldingCase {
        fs::path path;
        std::optional<fs::path> volume;
    };
    const HoldingCase cases[] = {
        {machine / "data" / "music" / "a.mp3", machine / "data"},
        {machine / "database", machine.Path()},
        {machine / "start" / "deep", machine / "start"},
        {machine / "proc" / "1", std::nullopt},
        // Not listed, but a place for files: shown on the listed volume above it.
        {machine / "shm" / "x", machine.Path()},
        {machine / "shm", machine.Path()},
        {machine.Path().root_path() / "somewhere" / "else", std::nullopt},
    };
    for (const HoldingCase& holding : cases)
        EXPECT_EQ(volumes.Holding(holding.path), holding.volume) << holding.path;
}

// What this system lists: whatever it is, the folder the program starts in lies on one of
// them, and each is a folder.
TEST(Volumes, ThisSystemListsTheStartFoldersVolume) {
    const VolumeTable volumes = VolumeTable::OfThisProcess();
    ASSERT_FALSE(volumes.Listed().empty());
    EXPECT_EQ(volumes.Holding(fs::current_path()), volumes.StartVolume());
    for (const fs::path& root : volumes.Listed())
        EXPECT_TRUE(fs::is_directory(root)) << root;
}

}  // namespace
}  // namespace kavrena
