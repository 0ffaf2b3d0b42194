/*
 * Checks the platform file helpers against real files in a fresh temporary folder per test. The
 * helpers covered are FileExists, IsReadOnly with ClearReadOnly, RemoveFile, ReplaceFile and
 * RenameWithoutReplacing. Tests that need symbolic links or POSIX permission bits skip themselves
 * elsewhere.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBytes;

// A symbolic link to a file counts as a file because the link is followed, while a folder or a
// missing path does not.
TEST(FileSystem, FileExistsOnlyForRegularFiles) {
    if (!test::OnPosix()) GTEST_SKIP() << "symbolic links need a privilege on Windows";
    TempDir dir;
    WriteBytes(dir / "a.mp3", "x");
    fs::create_directory(dir / "folder.mp3");
    fs::create_symlink(dir / "a.mp3", dir / "link.mp3");

    EXPECT_TRUE(FileExists(dir / "a.mp3"));
    EXPECT_TRUE(FileExists(dir / "link.mp3"));
    EXPECT_FALSE(FileExists(dir / "folder.mp3"));
    EXPECT_FALSE(FileExists(dir / "missing.mp3"));
}

// The verdict comes from the owner write bit alone, so it holds even for root, who could write the
// file anyway.
TEST(FileSystem, ReadOnlyIsTheOwnerWriteBitEvenForRoot) {
    if (!test::OnPosix())
        GTEST_SKIP() << "permission bits are POSIX; Windows has its read-only attribute";
    TempDir dir;
    const auto path = dir / "a.mp3";
    WriteBytes(path, "x");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(IsReadOnly(path));

    EXPECT_TRUE(ClearReadOnly(path));
    EXPECT_FALSE(IsReadOnly(path));
    // Clearing read-only adds only owner_write; the group and others bits stay as they were.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
    // A missing path gives false rather than an exception.
    EXPECT_FALSE(ClearReadOnly(dir / "missing"));
}

TEST(FileSystem, RemoveTakesALinkItselfAndNeverAFolder) {
    if (!test::OnPosix()) GTEST_SKIP() << "symbolic links need a privilege on Windows";
    TempDir dir;
    WriteBytes(dir / "target", "x");
    fs::create_symlink(dir / "target", dir / "link");
    fs::create_directory(dir / "folder");

    // Removing a link deletes the link, not its target.
    EXPECT_TRUE(RemoveFile(dir / "link"));
    EXPECT_TRUE(fs::exists(dir / "target"));
    // A folder is refused and left in place.
    EXPECT_FALSE(RemoveFile(dir / "folder"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(FileSystem, ReplaceRenamesOverTheTarget) {
    TempDir dir;
    WriteBytes(dir / "new", "new");
    WriteBytes(dir / "old", "old");
    // The target's content is replaced and the source name disappears.
    EXPECT_TRUE(ReplaceFile(dir / "new", dir / "old"));
    EXPECT_EQ(test::ReadBytes(dir / "old"), "new");
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(FileSystem, RenamingWithoutReplacingNeverTakesAName) {
    TempDir dir;
    WriteBytes(dir / "song.mp3", "song");
    WriteBytes(dir / "taken.mp3", "taken");
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "taken folder");

    // Every refusal, whether the target is a taken file or folder or the source is missing, leaves
    // both sides untouched, as checked below.
    EXPECT_FALSE(RenameWithoutReplacing(dir / "song.mp3", dir / "taken.mp3"));
    EXPECT_FALSE(RenameWithoutReplacing(dir / "song.mp3", dir / "taken folder"));
    EXPECT_FALSE(RenameWithoutReplacing(dir / "folder", dir / "taken folder"));
    EXPECT_FALSE(RenameWithoutReplacing(dir / "missing.mp3", dir / "free.mp3"));
    EXPECT_EQ(test::ReadBytes(dir / "song.mp3"), "song");
    EXPECT_EQ(test::ReadBytes(dir / "taken.mp3"), "taken");
    EXPECT_TRUE(fs::is_directory(dir / "folder"));

    // With a free name the rename goes ahead, for folders as well as files.
    EXPECT_TRUE(RenameWithoutReplacing(dir / "song.mp3", dir / "free.mp3"));
    EXPECT_EQ(test::ReadBytes(dir / "free.mp3"), "song");
    EXPECT_FALSE(fs::exists(dir / "song.mp3"));
    EXPECT_TRUE(RenameWithoutReplacing(dir / "folder", dir / "free folder"));
    EXPECT_TRUE(fs::is_directory(dir / "free folder"));
}

}  // namespace
}  // namespace kavrena
