// The program's own folder listing: what it lists, and that a folder it cannot read is said.

#include "platform/Folder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TestFiles.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// ListFolder's order is not relied on, so the entries are sorted by path. Each path is the folder
// joined with the entry's name, and the Cyrillic name is built from a UTF-16 literal.
TEST(Folder, ListsFilesAndFoldersByKindWithTheFoldersPathInFront) {
    const test::TempDir dir;
    test::WriteBytes(dir / "a.mp3", "a");
    test::WriteBytes(dir.Path() / fs::path(u"Ёж.MP3"), "b");
    fs::create_directory(dir / "sub");

    std::vector<FolderEntry> entries;
    std::error_code error;
    ASSERT_TRUE(ListFolder(dir.Path(), entries, error)) << error.message();
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, dir / "a.mp3");
    EXPECT_EQ(entries[0].kind, FolderEntry::Kind::File);
    EXPECT_EQ(entries[1].path, dir / "sub");
    EXPECT_EQ(entries[1].kind, FolderEntry::Kind::Folder);
    EXPECT_EQ(entries[2].path, dir.Path() / fs::path(u"Ёж.MP3"));
    // No entry here is a symbolic link, so isLink stays false for all three.
    for (const FolderEntry& entry : entries)
        EXPECT_FALSE(entry.isLink) << entry.path;
}

TEST(Folder, AnEmptyFolderListsNothingAndAMissingOneFails) {
    const test::TempDir dir;
    // entries starts with a stale item, so a successful ListFolder must clear the vector rather
    // than append to it.
    std::vector<FolderEntry> entries{{dir / "stale", FolderEntry::Kind::File, false}};
    std::error_code error;
    EXPECT_TRUE(ListFolder(dir.Path(), entries, error));
    EXPECT_TRUE(entries.empty());

    EXPECT_FALSE(ListFolder(dir / "missing", entries, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    test::WriteBytes(dir / "file.mp3", "x");
    // A regular file given as the folder fails too; only the missing case pins down which error is
    // set.
    EXPECT_FALSE(ListFolder(dir / "file.mp3", entries, error));
    EXPECT_TRUE(error);
}

}  // namespace
}  // namespace kavrena
