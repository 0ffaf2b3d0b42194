// Windows' own file semantics: real share modes, the read-only attribute, attributes that
// a rebuild carries over, and paths past 260 characters.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "TagBuilder.h"
#include "TestFiles.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Folder.h"
#include "transliteration/BatchRun.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace kavrena::test;

// What another program's open allows us, and what ours allows it.
struct ShareCase {
    DWORD theirAccess;
    DWORD theirShare;
    OpenMode ours;
    bool opens;
};

constexpr DWORD kRead = GENERIC_READ;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

constexpr ShareCase kShareCases[] = {
    // A reader that lets everyone in: ours open unless they deny its reading.
    {kRead, kShareAll, OpenMode::ReadDenyWrite, true},
    {kRead, kShareAll, OpenMode::ReadWriteDenyWrite, true},
    {kRead, kShareAll, OpenMode::ReadDenyAll, false},
    // A reader that denies writing: our readers open, our writers never.
    {kRead, FILE_SHARE_READ, OpenMode::ReadDenyWrite, true},
    {kRead, FILE_SHARE_READ, OpenMode::ReadWriteDenyAll, false},
    {kRead, FILE_SHARE_READ, OpenMode::ReadWriteDenyWrite, false},
    // A writer that lets others read: we deny writing, so nothing of ours opens.
    {kReadWrite, FILE_SHARE_READ, OpenMode::ReadDenyWrite, false},
    {kReadWrite, FILE_SHARE_READ, OpenMode::ReadDenyAll, false},
    // A program that shares nothing.
    {kRead, 0, OpenMode::ReadDenyWrite, false},
};

HANDLE OpenAsAnotherProgram(const fs::path& path, DWORD access, DWORD share) {
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

DWORD AttributesOf(const fs::path& path) {
    return GetFileAttributesW(path.c_str());
}

TEST(Win32File, ShareModesDecideWhichOpensMeet) {
    const TempDir dir;
    const fs::path path = dir / "shared.mp3";
    WriteBytes(path, "data");
    for (const ShareCase& share : kShareCases) {
        const HANDLE theirs = OpenAsAnotherProgram(path, share.theirAccess, share.theirShare);
        ASSERT_NE(theirs, INVALID_HANDLE_VALUE);
        File ours;
        EXPECT_EQ(ours.Open(path, share.ours), share.opens)
            << "theirs " << share.theirAccess << "/" << share.theirShare << ", ours "
            << static_cast<int>(share.ours);
        ours.Close();
        CloseHandle(theirs);
    }
}

TEST(Win32File, WhileWeWriteNoOtherProgramMayWriteOrDelete) {
    const TempDir dir;
    const fs::path path = dir / "ours.mp3";
    WriteBytes(path, "data");
    File ours;
    ASSERT_TRUE(ours.Open(path, OpenMode::ReadWriteDenyWrite));
    EXPECT_EQ(OpenAsAnotherProgram(path, kReadWrite, kShareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    const HANDLE reader = OpenAsAnotherProgram(path, kRead, kShareAll);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);  // reading is allowed
    CloseHandle(reader);
}

TEST(Win32File, ReadOnlyIsTheAttributeAndClearingItKeepsTheOthers) {
    const TempDir dir;
    const fs::path path = dir / "a.mp3";
    WriteBytes(path, "data");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

    EXPECT_TRUE(IsReadOnly(path));
    File file;
    ASSERT_TRUE(file.Open(path, OpenMode::ReadDenyWrite));
    EXPECT_TRUE(file.IsReadOnly());
    file.Close();

    ASSERT_TRUE(ClearReadOnly(path));
    EXPECT_FALSE(IsReadOnly(path));
    EXPECT_EQ(AttributesOf(path) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

// Windows fault 1 and 4: the rename over the original used to fail while it was open, and
// the file came out half done; a rebuilt file used to lose hidden, system and archive.
TEST(Win32File, ARebuildCompletesAndKeepsHiddenSystemAndArchive) {
    const TempDir dir;
    const fs::path path = dir / "song.mp3";
    const std::string russian = Utf8ToCp1251("Щука");  // grows: no room in the old tag
    const std::string audio = Audio(300);
    WriteBytes(path, Tag(3, FrameV23("TIT2", Latin(russian))) + audio + RecordWithTitle(russian));
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), kKept));

    TID3v1 id3v1;
    TID3v2 id3v2;
    struct One : FileListSource {
        explicit One(fs::path p) : path(std::move(p)) {}
        int ItemCount() const override { return 1; }
        bool IsSelected(int) const override { return true; }
        fs::path ItemText(int) const override { return path; }
        fs::path Folder() const override { return {}; }
        fs::path path;
    };
    const BatchResult result = TransliterateSelected(One(path), id3v1, id3v2, {});
    EXPECT_TRUE(result.failures.empty());

    ASSERT_TRUE(id3v2.Load(path));
    ASSERT_TRUE(id3v1.Load(path));
    EXPECT_EQ(id3v2.Title, "S'Huka");
    EXPECT_EQ(id3v1.Title, "S'Huka");
    EXPECT_EQ(ReadBytes(path).size(), 4096 + audio.size() + 128);
    EXPECT_EQ(AttributesOf(path) & kKept, kKept);
    std::vector<FolderEntry> entries;
    std::error_code error;
    ASSERT_TRUE(ListFolder(dir.Path(), entries, error));
    EXPECT_EQ(entries.size(), 1u);  // no temporary file left
}

// A folder deeper than the 260 characters the plain wide functions take, made with the
// prefix that lifts the limit; its path is returned without it, as a user would give it.
fs::path LongFolderIn(const TempDir& dir) {
    fs::path folder = dir.Path();
    for (int level = 0; level < 5; ++level) {
        folder /= std::wstring(60, L'д');
        const std::wstring prefixed = L"\\\\?\\" + folder.native();
        EXPECT_TRUE(CreateDirectoryW(prefixed.c_str(), nullptr)) << level;
    }
    return folder;
}

TEST(Win32File, PathsPastTwoHundredSixtyCharactersAreListedReadAndRebuilt) {
    const TempDir dir;
    const fs::path folder = LongFolderIn(dir);
    ASSERT_GT(folder.native().size(), 300u);
    const fs::path path = folder / L"песня.mp3";
    const std::string russian = Utf8ToCp1251("Щука");
    const std::string content =
        Tag(3, FrameV23("TIT2", Latin(russian))) + Audio(100) + RecordWithTitle(russian);
    {
        File created;
        ASSERT_TRUE(created.Open(path, OpenMode::CreateNew));
        ASSERT_TRUE(created.WriteAt(0, content));
    }
    EXPECT_TRUE(IsDirectory(folder));
    EXPECT_TRUE(FileExists(path));
    std::vector<FolderEntry> entries;
    std::error_code error;
    ASSERT_TRUE(ListFolder(folder, entries, error)) << error.message();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, path);

    TID3v2 id3v2;
    ASSERT_TRUE(id3v2.Load(path));
    id3v2.SetTitle("S'Huka");
    EXPECT_TRUE(id3v2.Store(path));
    ASSERT_TRUE(id3v2.Load(path));
    EXPECT_EQ(id3v2.Title, "S'Huka");
    ASSERT_TRUE(ListFolder(folder, entries, error));
    EXPECT_EQ(entries.size(), 1u);
    // The temporary folder's own removal stops at 260 characters.
    EXPECT_TRUE(RemoveFile(path));
    for (fs::path level = folder; level != dir.Path(); level = level.parent_path())
        RemoveDirectoryW((L"\\\\?\\" + level.native()).c_str());
}

}  // namespace
}  // namespace kavrena
