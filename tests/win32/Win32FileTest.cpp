// Windows' own file semantics: real share modes, the read-only attribute, attributes that
// a rebuild carries over, and paths past 260 characters.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "TagBuilder.h"
#include "TestFiles.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Folder.h"
#include "platform/SafeReplace.h"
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
        EXPECT_EQ(ours.Error(), share.opens ? FileError::None : FileError::Locked);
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

// Transliterated, the title outgrows the tag: the file must be rebuilt.
std::string GrowingSong() {
    const std::string russian = Utf8ToCp1251("Щука");
    return Tag(3, FrameV23("TIT2", Latin(russian))) + Audio(300) + RecordWithTitle(russian);
}
const std::size_t kRebuiltSize = 4096 + 300 + 128;

void ExpectTransliterated(const fs::path& path) {
    TID3v1 id3v1;
    TID3v2 id3v2;
    ASSERT_TRUE(id3v2.Load(path));
    ASSERT_TRUE(id3v1.Load(path));
    EXPECT_EQ(id3v2.Title, "S'Huka");
    EXPECT_EQ(id3v1.Title, "S'Huka");
    EXPECT_EQ(ReadBytes(path).size(), kRebuiltSize);
}

std::size_t EntriesIn(const fs::path& folder) {
    std::vector<FolderEntry> entries;
    std::error_code error;
    EXPECT_TRUE(ListFolder(folder, entries, error));
    return entries.size();
}

struct AttributeCase {
    DWORD before;
    DWORD after;
};

// Windows fault 1 and 4: the rename over the original used to fail while it was open, and
// the file came out half done; a rebuilt file used to lose hidden, system and archive. The
// archive mark it gets in any case, as any file written does.
TEST(Win32File, ARebuildCompletesAndKeepsTheFilesAttributes) {
    constexpr AttributeCase kCases[] = {
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
    };
    // Not-content-indexed is carried too, but Wine keeps no such attribute.
    constexpr DWORD kWatched = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
    for (const AttributeCase& c : kCases) {
        const TempDir dir;
        const fs::path path = dir / "song.mp3";
        WriteBytes(path, GrowingSong());
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), c.before));

        const BatchResult result = RunOn(path);
        EXPECT_TRUE(result.failures.empty()) << c.before;
        ExpectTransliterated(path);
        EXPECT_EQ(AttributesOf(path) & kWatched, c.after) << c.before;
        EXPECT_EQ(EntriesIn(dir.Path()), 1u) << c.before;  // no temporary file left
    }
}

// A second name must see the new tags too: the file is written through, not replaced.
TEST(Win32File, AFileWithTwoNamesIsRebuiltUnderBoth) {
    const TempDir dir;
    const fs::path path = dir / "song.mp3";
    const fs::path other = dir / "same song.mp3";
    WriteBytes(path, GrowingSong());
    ASSERT_TRUE(CreateHardLinkW(other.c_str(), path.c_str(), nullptr));

    EXPECT_TRUE(RunOn(path).failures.empty());
    ExpectTransliterated(path);
    EXPECT_EQ(ReadBytes(other), ReadBytes(path));
    EXPECT_EQ(IdentityOf(other).inode, IdentityOf(path).inode);
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);  // neither temporary file nor journal left
}

// Another program that writes the file holds it open: the run fails the file by that
// reason and leaves it, instead of writing over what the other program writes.
TEST(Win32File, AFileAnotherProgramHoldsForWritingIsFailedAsLockedAndLeftAlone) {
    const TempDir dir;
    const fs::path path = dir / "song.mp3";
    WriteBytes(path, GrowingSong());
    const HANDLE editor = OpenAsAnotherProgram(path, kReadWrite, kShareAll);
    ASSERT_NE(editor, INVALID_HANDLE_VALUE);

    const BatchResult result = RunOn(path);
    CloseHandle(editor);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].reason, "файл занят другой программой");
    EXPECT_EQ(ReadBytes(path), GrowingSong());
}

// Attributes and times are no part of sharing: another program may change them while we
// hold the file, and then the new content does not take its place.
TEST(Win32File, AFileAnotherProgramChangedAfterItWasReadIsNotReplaced) {
    const TempDir dir;
    const fs::path path = dir / "song.mp3";
    WriteBytes(path, GrowingSong());
    File file;
    ASSERT_TRUE(file.Open(path, OpenMode::ReadWriteDenyAll));

    const HANDLE other = OpenAsAnotherProgram(path, FILE_WRITE_ATTRIBUTES, kShareAll);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    FILE_BASIC_INFO touched{};
    touched.LastWriteTime.QuadPart = 130000000000000000;  // in 2012
    EXPECT_TRUE(SetFileInformationByHandle(other, FileBasicInfo, &touched, sizeof touched));
    CloseHandle(other);

    EXPECT_FALSE(ReplaceContent(file, path, "new tag", 10));
    EXPECT_EQ(file.Error(), FileError::Changed);
    EXPECT_TRUE(file.IsOpen());
    file.Close();
    EXPECT_EQ(ReadBytes(path), GrowingSong());
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(Win32File, ThePlaceOfAFileIsNotTakenUnderAPathThatNamesAnother) {
    const TempDir dir;
    WriteBytes(dir / "song.mp3", "original");
    WriteBytes(dir / "other.mp3", "other");
    File original;
    ASSERT_TRUE(original.Open(dir / "song.mp3", OpenMode::ReadWriteDenyAll));
    File fresh;
    ASSERT_TRUE(fresh.CreateTemporary(dir.Path()));
    ASSERT_TRUE(fresh.WriteAt(0, std::string_view("new")));

    EXPECT_FALSE(fresh.TakePlaceOf(original, dir / "other.mp3"));
    EXPECT_EQ(fresh.Error(), FileError::Changed);
    EXPECT_TRUE(original.IsOpen());
    ASSERT_TRUE(fresh.TakePlaceOf(original, dir / "song.mp3"));
    EXPECT_FALSE(original.IsOpen());
    EXPECT_EQ(fresh.Path(), dir / "song.mp3");
    fresh.Close();
    EXPECT_EQ(ReadBytes(dir / "song.mp3"), "new");
    EXPECT_EQ(ReadBytes(dir / "other.mp3"), "other");
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

// Windows has no unnamed files: the temporary one has a hidden name of the program's own,
// which no user's file takes, and it is shared with no one while it is written.
TEST(Win32File, ATemporaryFileHasAHiddenNameOfItsOwnAndIsLeftAloneWhileHeld) {
    const TempDir dir;
    for (const char* name : {"song.mp3~", ".kavrena-mine.tmp", ".kavrena-0123456789ab.tmp~"})
        WriteBytes(dir / name, name);
    File held;
    ASSERT_TRUE(held.CreateTemporary(dir.Path()));
    EXPECT_EQ(held.Path().parent_path(), dir.Path());
    EXPECT_TRUE(IsTemporaryName(PathText(held.Path().filename())));
    EXPECT_NE(AttributesOf(held.Path()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(OpenAsAnotherProgram(held.Path(), kRead, kShareAll), INVALID_HANDLE_VALUE);

    File left;
    ASSERT_TRUE(left.CreateTemporary(dir.Path()));
    const fs::path leftover = left.Path();
    left.Close();  // as a run killed halfway leaves it
    RecoverInterruptedWrites(dir.Path());
    EXPECT_TRUE(FileExists(held.Path()));
    EXPECT_FALSE(FileExists(leftover));
    for (const char* name : {"song.mp3~", ".kavrena-mine.tmp", ".kavrena-0123456789ab.tmp~"})
        EXPECT_EQ(ReadBytes(dir / name), name);

    const fs::path temporary = held.Path();
    EXPECT_TRUE(held.Remove());
    EXPECT_FALSE(FileExists(temporary));
}

// A file written through its own name after a run that died halfway: a later run finds the
// journal by the file's index on the volume and finishes the file from it.
TEST(Win32File, AWriteKilledHalfwayIsFinishedFromItsJournalAndAnOrphanJournalGoes) {
    const TempDir dir;
    const fs::path path = dir / "song.mp3";
    WriteBytes(path, "half writ");
    const auto journalOf = [&](std::uint64_t index) {
        return dir / (".kavrena-" + std::to_string(index) + ".journal");
    };
    WriteBytes(journalOf(IdentityOf(path).inode), "the whole new content");
    WriteBytes(journalOf(IdentityOf(path).inode + 1), "of a file that is gone");

    RecoverInterruptedWrites(dir.Path());
    EXPECT_EQ(ReadBytes(path), "the whole new content");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

// Flushed at the end of a run, each by its path: a file gone meanwhile has nothing left to
// flush, one that another program holds against writing cannot be flushed and says so.
TEST(Win32File, TheFilesOfARunAreFlushedByTheirPaths) {
    const TempDir dir;
    VolumeFlush flush;
    for (const char* name : {"kept.mp3", "gone.mp3", "held.mp3"}) {
        WriteBytes(dir / name, "data");
        File file;
        ASSERT_TRUE(file.Open(dir / name, OpenMode::ReadWriteDenyAll));
        ASSERT_TRUE(file.WriteAt(0, std::string_view("DATA")));
        flush.Add(file, name[0]);
    }
    ASSERT_TRUE(RemoveFile(dir / "gone.mp3"));
    const HANDLE player = OpenAsAnotherProgram(dir / "held.mp3", kRead, FILE_SHARE_READ);
    ASSERT_NE(player, INVALID_HANDLE_VALUE);
    EXPECT_EQ(flush.Flush(), std::vector<std::size_t>{'h'});
    CloseHandle(player);
    EXPECT_TRUE(flush.Flush().empty());  // nothing noted any more
}

TEST(Win32File, AWriterNeverOpensAReadOnlyFileAndMakingItWritableKeepsTheOtherAttributes) {
    const TempDir dir;
    const fs::path path = dir / "a.mp3";
    WriteBytes(path, "data");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    File file;
    EXPECT_FALSE(file.Open(path, OpenMode::ReadWriteDenyAll));
    EXPECT_EQ(file.Error(), FileError::NoPermission);

    ASSERT_TRUE(file.Open(path, OpenMode::ReadDenyAll));
    ASSERT_TRUE(file.MakeWritable());
    EXPECT_TRUE(file.IsWritable());
    EXPECT_FALSE(file.IsReadOnly());
    EXPECT_EQ(AttributesOf(path) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(OpenAsAnotherProgram(path, kRead, kShareAll), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(file.WriteAt(0, std::string_view("DATA")));
    file.Close();
    EXPECT_EQ(ReadBytes(path), "DATA");
}

TEST(Win32FileSystem, TheJournalStaysOnThisMachineAndTheSettingsGoWithTheUser) {
    EXPECT_EQ(StateFolder(), fs::path(_wgetenv(L"LOCALAPPDATA")));
    EXPECT_EQ(ConfigFolder(), fs::path(_wgetenv(L"APPDATA")));
    EXPECT_EQ(EnvironmentValue("LOCALAPPDATA"), PathText(StateFolder()));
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
