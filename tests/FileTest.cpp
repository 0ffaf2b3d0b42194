/*
 * Runs File against real files in a fresh TempDir per test: positioned reads and writes, length
 * and truncation, share modes that shut out other openers, a streamed copy, descriptors released
 * after failed opens and moves, the error raised when a locked file shrinks, lifting a read-only
 * mark, and temporary files named later. Results are checked on disk through ReadBytes and
 * ForeignLock, not through the File under test.
 */
#include "platform/File.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"

namespace kavrena {
namespace {

using test::ForeignLock;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

constexpr OpenMode kWritingModes[] = {OpenMode::ReadWriteDenyWrite, OpenMode::ReadWriteDenyAll};
constexpr OpenMode kReadingModes[] = {OpenMode::ReadDenyWrite, OpenMode::ReadDenyAll};

// On ten bytes, a 4-byte ReadAt at offset 8 returns the short count 2 and is not an error, while
// ReadExactAt there fails because it needs the whole buffer.
TEST(File, ReadsWritesTruncatesAndReportsItsLength) {
    TempDir dir;
    const auto path = dir / "a.mp3";
    WriteBytes(path, "0123456789");

    File file;
    ASSERT_TRUE(file.Open(path, OpenMode::ReadWriteDenyAll));
    EXPECT_EQ(file.Size(), 10);

    std::string buffer(4, '\0');
    EXPECT_EQ(file.ReadAt(8, buffer), 2);  // the file ends first
    EXPECT_EQ(buffer.substr(0, 2), "89");
    EXPECT_FALSE(file.ReadExactAt(8, buffer));
    EXPECT_TRUE(file.ReadExactAt(2, buffer));
    EXPECT_EQ(buffer, "2345");

    // Writing two bytes at 12 grows the 10-byte file to 12 + 2 = 14.
    EXPECT_TRUE(file.WriteAt(12, std::string_view("ab")));
    EXPECT_EQ(file.Size(), 14);
    EXPECT_TRUE(file.Truncate(5));
    file.Close();
    EXPECT_EQ(ReadBytes(path), "01234");
}

TEST(File, AForeignExclusiveLockFailsEveryOpen) {
    TempDir dir;
    const auto path = dir / "locked.mp3";
    WriteBytes(path, "data");
    test::ForeignLock lock(path);
    // Held is asserted first so that a lock that was never taken is told apart from an open that
    // wrongly succeeds.
    ASSERT_TRUE(lock.Held());

    for (OpenMode mode : kWritingModes)
        EXPECT_FALSE(File().Open(path, mode));
    for (OpenMode mode : kReadingModes)
        EXPECT_FALSE(File().Open(path, mode));
}

// A ReadDenyWrite reader admits another reader but no writer; once it closes, a ReadWriteDenyWrite
// writer gets in and in turn shuts readers out.
TEST(File, ReadersShareButAWriterExcludesThem) {
    TempDir dir;
    const auto path = dir / "shared.mp3";
    WriteBytes(path, "data");

    File reader;
    ASSERT_TRUE(reader.Open(path, OpenMode::ReadDenyWrite));
    EXPECT_TRUE(File().Open(path, OpenMode::ReadDenyWrite));
    for (OpenMode mode : kWritingModes)
        EXPECT_FALSE(File().Open(path, mode));
    reader.Close();

    File writer;
    ASSERT_TRUE(writer.Open(path, OpenMode::ReadWriteDenyWrite));
    EXPECT_FALSE(File().Open(path, OpenMode::ReadDenyWrite));
}

TEST(File, CopyFromStreamsTheTailOfAnotherFile) {
    TempDir dir;
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 131 % 251);
    WriteBytes(dir / "source", big);

    File source;
    File target;
    ASSERT_TRUE(source.Open(dir / "source", OpenMode::ReadDenyAll));
    ASSERT_TRUE(target.Open(dir / "target", OpenMode::CreateNew));
    ASSERT_TRUE(target.WriteAt(0, std::string_view("HEAD")));
    // Source bytes from offset 1000 to the end land at target offset 4, after "HEAD": 4 + 3145745
    // - 1000 = 3144749 bytes.
    ASSERT_TRUE(target.CopyFrom(source, 1000, 4));
    target.Close();
    EXPECT_EQ(ReadBytes(dir / "target"), "HEAD" + big.substr(1000));
}

TEST(File, NoDescriptorOutlivesAnOperationThatFailedHalfway) {
    TempDir dir;
    const auto path = dir / "a.mp3";
    WriteBytes(path, "data");
    std::filesystem::create_directory(dir / "folder");
    const int before = test::OpenDescriptorCount();
    {
        // The inner scopes destroy the lock and every File before the final count, so any handle
        // still held shows up as an extra descriptor.
        test::ForeignLock lock(path);
        File locked;
        EXPECT_FALSE(locked.Open(path, OpenMode::ReadWriteDenyAll));  // opened, then lock refused
        File folder;
        EXPECT_FALSE(folder.Open(dir / "folder", OpenMode::ReadDenyWrite));  // opened, not a file
    }
    {
        File moved;
        ASSERT_TRUE(moved.Open(path, OpenMode::ReadDenyWrite));
        // Only "other" owns the descriptor now, so it is closed once.
        File other = std::move(moved);
        EXPECT_FALSE(moved.IsOpen());
        EXPECT_TRUE(other.IsOpen());
    }
    EXPECT_EQ(test::OpenDescriptorCount(), before);
}

// A short read that the file's own length explains sets no error; once the file is cut below the
// length seen at open, the same kind of short read sets FileError::Changed.
TEST(File, AReadThatEndsBeforeTheLockedLengthIsAnError) {
    if (!test::OnPosix())
        GTEST_SKIP() << "on Windows no one cuts a file another program holds open";
    TempDir dir;
    const auto path = dir / "a.mp3";
    WriteBytes(path, "0123456789");
    File file;
    ASSERT_TRUE(file.Open(path, OpenMode::ReadDenyWrite));
    std::string buffer(4, '\0');
    EXPECT_EQ(file.ReadAt(8, buffer), 2);  // past the end: no error, the file is that short
    EXPECT_EQ(file.Error(), FileError::None);

    std::filesystem::resize_file(path, 5);  // someone who ignores locks cuts it
    EXPECT_EQ(file.ReadAt(3, buffer), 2);
    EXPECT_EQ(file.Error(), FileError::Changed);
    file.ClearError();
    // After ClearError, Changed must be set anew: bytes 0..3 fit the 5-byte file, but the read at
    // 4 needs bytes 4..7.
    EXPECT_FALSE(file.ReadExactAt(0, std::span(buffer.data(), 4)) && file.ReadExactAt(4, buffer));
    EXPECT_EQ(file.Error(), FileError::Changed);
}

TEST(File, MakingAReadOnlyFileWritableClearsItsMarkAndKeepsItLocked) {
    TempDir dir;
    const auto path = dir / "a.mp3";
    WriteBytes(path, "data");
    std::filesystem::permissions(path, std::filesystem::perms(0444));
    File file;
    ASSERT_TRUE(file.Open(path, OpenMode::ReadDenyAll));
    ASSERT_TRUE(file.IsReadOnly());

    // MakeWritable lets the same open File write and drops the mark on disk, yet the file stays
    // locked against a ForeignLock.
    ASSERT_TRUE(file.MakeWritable());
    EXPECT_TRUE(file.IsWritable());
    EXPECT_FALSE(file.IsReadOnly());
    EXPECT_FALSE(IsReadOnly(path));
    if (test::OnPosix()) {  // Windows has no other bits
        // 0444 becomes 0644, so only the owner gains write access.
        EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644));
    }
    EXPECT_FALSE(ForeignLock(path).Held());
    EXPECT_TRUE(file.WriteAt(0, std::string_view("DATA")));
    file.Close();
    EXPECT_EQ(ReadBytes(path), "DATA");
}

TEST(File, ATemporaryFileHasNoNameUntilItIsGivenAHiddenOne) {
    TempDir dir;
    const auto count = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.Path()),
                             std::filesystem::directory_iterator());
    };
    WriteBytes(dir / "taken", "keep");
    File file;
    ASSERT_TRUE(file.CreateTemporary(dir.Path()));
    ASSERT_TRUE(file.WriteAt(0, std::string_view("new")));
    if (test::OnPosix()) {  // Windows names it from the start: see Win32File
        EXPECT_EQ(count(), 1);
    }

    // GiveHiddenName links the open file into the same folder under a name that IsTemporaryName
    // accepts; on POSIX the file had no entry before this.
    ASSERT_TRUE(file.GiveHiddenName());
    EXPECT_EQ(file.Path().parent_path(), dir.Path());
    EXPECT_TRUE(IsTemporaryName(PathText(file.Path().filename())));
    EXPECT_EQ(IdentityOf(file.Path()).inode, file.Id().index);  // the name leads to it
    EXPECT_FALSE(ForeignLock(file.Path()).Held());

    // NameAs refuses an existing name and reports Changed; "taken" keeps its bytes and the hidden
    // name stays, two entries in all.
    EXPECT_FALSE(file.NameAs(dir / "taken"));
    EXPECT_EQ(file.Error(), FileError::Changed);
    EXPECT_EQ(ReadBytes(dir / "taken"), "keep");
    EXPECT_EQ(count(), 2);
}

}  // namespace
}  // namespace kavrena
