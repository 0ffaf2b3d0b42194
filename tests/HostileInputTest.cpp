// Files built to mislead: sizes that point past the file or before its start, files too
// short to hold what they announce, a folder where a file should be, names in Cyrillic,
// a file nobody may read.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "TagBuilder.h"
#include "TestFiles.h"
#include "platform/CodePage.h"
#include "transliteration/BatchRun.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace kavrena::test;

const std::string kAudio = Audio(300);
const std::string kRussian = Utf8ToCp1251("Жук");

class OneItem : public FileListSource {
  public:
    explicit OneItem(fs::path path) : path_(std::move(path)) {}
    int ItemCount() const override { return 1; }
    bool IsSelected(int) const override { return true; }
    fs::path ItemText(int) const override { return path_.filename(); }
    fs::path Folder() const override { return path_.parent_path(); }

  private:
    fs::path path_;
};

BatchResult RunOn(const fs::path& path) {
    TID3v1 id3v1;
    TID3v2 id3v2;
    return TransliterateSelected(OneItem(path), id3v1, id3v2, {});
}

bool TemporaryLeft(const fs::path& path) {
    return LeftoverIn(path.parent_path());
}

struct SizeCase {
    const char* name;
    std::string tag;  // what stands in front of the audio
    std::string title;
    bool albumRead;
    std::size_t newTagSize;  // 0: the old tag's own room
};

TEST(HostileInput, FrameSizesPastTheFileEndTheWalkAndAStoreKeepsEveryByteAfterTheTag) {
    const std::string kept = FrameV23("TIT2", Latin("kept"));
    const std::string album = FrameV23("TALB", Latin("album"));
    const SizeCase cases[] = {
        {"sane sizes: the same frames fit the old room", Tag(3, kept + album), "kept", true, 41},
        {"v3 size FF FF FF FF", Tag(3, kept + "TPE1\xFF\xFF\xFF\xFF\0\0\0artist"s + album), "kept",
         false, 4096},
        {"v3 size FF FF FF F6", Tag(3, kept + "TPE1\xFF\xFF\xFF\xF6\0\0\0artist"s + album), "kept",
         false, 4096},
        {"v4 size 7F 7F 7F 7F",
         Tag(4, FrameV24("TIT2", Latin("kept")) + "TPE1\x7F\x7F\x7F\x7F\0\0\0a"s +
                    FrameV24("TALB", Latin("album"))),
         "kept", false, 4096},
        {"v2 size FF FF FF",
         Tag(2,
             FrameV22("TT2", Latin("kept")) + "TP1\xFF\xFF\xFF\0a"s + FrameV22("TAL", Latin("x"))),
         "kept", false, 4096},
        {"v3 extended header FF FF FF FF",
         Tag(3, "\xFF\xFF\xFF\xFF\0\0\0\0\0\0"s + kept + album, 0, 0x40), "", false, 0},
        {"v4 extended header 7F 7F 7F 7F",
         Tag(4, "\x7F\x7F\x7F\x7F\x01\0"s + kept + album, 0, 0x40), "", false, 0},
    };
    TempDir dir;
    for (const SizeCase& c : cases) {
        const fs::path path = dir / "song.mp3";
        WriteBytes(path, c.tag + kAudio);
        TID3v2 tag;
        ASSERT_TRUE(tag.Load(path)) << c.name;
        EXPECT_EQ(tag.TotalSize, static_cast<std::int32_t>(c.tag.size())) << c.name;
        EXPECT_EQ(tag.Title, c.title) << c.name;
        EXPECT_EQ(tag.Album.empty(), !c.albumRead) << c.name;
        ASSERT_TRUE(tag.Store(path)) << c.name;
        const std::string file = ReadBytes(path);
        EXPECT_EQ(file.size(), (c.newTagSize ? c.newTagSize : c.tag.size()) + kAudio.size())
            << c.name;
        EXPECT_TRUE(file.ends_with(kAudio)) << c.name;
    }
}

TEST(HostileInput, ATagSizedPastAnyFileIsLeftAloneByARunAndKeptWholeByAStore) {
    TempDir dir;
    const fs::path path = dir / "song.mp3";
    const std::string original =
        TagWithSizeBytes(3, 0, "\x7F\x7F\x7F\x7F", FrameV23("TIT2", Latin(kRussian))) + kAudio;
    WriteBytes(path, original);
    TID3v2 tag;
    ASSERT_TRUE(tag.Load(path));
    EXPECT_TRUE(tag.Exists);
    EXPECT_EQ(tag.TotalSize, 0);
    EXPECT_EQ(tag.Title, "");

    EXPECT_TRUE(RunOn(path).failures.empty());
    EXPECT_EQ(ReadBytes(path), original);

    tag.SetTitle("abc");
    ASSERT_TRUE(tag.Store(path));
    const std::string file = ReadBytes(path);
    EXPECT_EQ(file.size(), 4096 + original.size());
    EXPECT_TRUE(file.ends_with(original));
}

struct TrailerCase {
    const char* name;
    std::string front;  // what stands in front of the record
    bool block;
    std::int32_t lyricsSize;
    std::string frontAfterStore;
};

TEST(HostileInput, ALyrics3SizeThatPointsBeforeTheFileStartNamesNoBlock) {
    const TrailerCase cases[] = {
        {"one byte before the start", "000001LYRICS200", false, 0, "000001LYRICS200"},
        {"hexadecimal, far before", "$FFFFFLYRICS200", false, 0, "$FFFFFLYRICS200"},
        {"right at the start", "LYRICSBEGIN000011LYRICS200", true, 11, ""},
        {"one byte short of the start", "LYRICSBEGIN000012LYRICS200", false, 0,
         "LYRICSBEGIN000012LYRICS200"},
    };
    TempDir dir;
    for (const TrailerCase& c : cases) {
        const fs::path path = dir / "song.mp3";
        WriteBytes(path, c.front + RecordWithTitle("t"));
        TID3v1 tag;
        ASSERT_TRUE(tag.Load(path)) << c.name;
        EXPECT_TRUE(tag.Exists) << c.name;
        EXPECT_EQ(tag.LyricsExists, c.block) << c.name;
        EXPECT_EQ(tag.LyricsSize, c.lyricsSize) << c.name;
        ASSERT_TRUE(tag.Store(path)) << c.name;
        EXPECT_EQ(ReadBytes(path), c.frontAfterStore + RecordWithTitle("t")) << c.name;
    }
}

struct TinyCase {
    const char* name;
    std::string bytes;
    bool id3v2Loaded;
    bool id3v2Exists;
    bool id3v1Exists;
    FileOutcome outcome;
    std::string after;
};

TEST(HostileInput, TinyFilesAreReadAndRunWithoutHarm) {
    // A header of size 0 is a whole tag of ten bytes: the empty new tag fits it exactly.
    const std::string header = "ID3\x03\0\0\0\0\0\0"s;
    const TinyCase cases[] = {
        {"0 bytes", "", false, false, false, FileOutcome::NoTags, ""},
        {"9 bytes of header", header.substr(0, 9), false, false, false, FileOutcome::NoTags,
         header.substr(0, 9)},
        {"10 bytes, no tag", "0123456789", true, false, false, FileOutcome::NoTags, "0123456789"},
        {"10 bytes, an empty tag", header, true, true, false, FileOutcome::Transliterated, header},
        {"127 bytes that begin like a record", RecordWithTitle(kRussian).substr(0, 127), true,
         false, false, FileOutcome::NoTags, RecordWithTitle(kRussian).substr(0, 127)},
        {"128 bytes, a record alone", RecordWithTitle(kRussian), true, false, true,
         FileOutcome::Transliterated, RecordWithTitle("Juk")},
        {"143 bytes, an empty tag, 5 bytes and a record",
         header + "audio" + RecordWithTitle(kRussian), true, true, true,
         FileOutcome::Transliterated, header + "audio" + RecordWithTitle("Juk")},
    };
    TempDir dir;
    for (const TinyCase& c : cases) {
        const fs::path path = dir / "tiny.mp3";
        WriteBytes(path, c.bytes);
        TID3v2 id3v2;
        TID3v1 id3v1;
        EXPECT_EQ(id3v2.Load(path), c.id3v2Loaded) << c.name;
        EXPECT_EQ(id3v2.Exists, c.id3v2Exists) << c.name;
        EXPECT_TRUE(id3v1.Load(path)) << c.name;
        EXPECT_EQ(id3v1.Exists, c.id3v1Exists) << c.name;
        EXPECT_FALSE(id3v1.LyricsExists) << c.name;

        std::vector<FileReport> reports;
        const BatchResult result = TransliterateSelected(
            OneItem(path), id3v1, id3v2, {}, [&](const FileReport& r) { reports.push_back(r); });
        EXPECT_TRUE(result.failures.empty()) << c.name;
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_EQ(reports[0].outcome, c.outcome) << c.name;
        EXPECT_EQ(ReadBytes(path), c.after) << c.name;
        EXPECT_FALSE(TemporaryLeft(path)) << c.name;
    }
}

TEST(HostileInput, AFolderGivenAsAFileIsNeitherReadNorWritten) {
    TempDir dir;
    const fs::path folder = dir / "album.mp3";
    fs::create_directory(folder);
    WriteBytes(folder / "inside.mp3", "keep");

    TID3v2 id3v2;
    TID3v1 id3v1;
    id3v2.SetTitle("t");
    id3v1.SetTitle("t");
    EXPECT_FALSE(id3v2.Load(folder));
    EXPECT_FALSE(id3v2.Store(folder));
    EXPECT_FALSE(id3v1.Load(folder));
    EXPECT_FALSE(id3v1.Store(folder));

    const BatchResult result = RunOn(folder);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].reason, "файл не найден");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ReadBytes(folder / "inside.mp3"), "keep");
    EXPECT_FALSE(TemporaryLeft(folder));
}

TEST(HostileInput, ACyrillicPathWithSpacesIsRebuiltUnderItsOwnName) {
    TempDir dir;
    const fs::path folder = dir / "Моя музыка";
    fs::create_directory(folder);
    const fs::path path = folder / " песня № 1 .mp3";
    const std::string grows = Utf8ToCp1251("Щука");  // "S'Huka": no longer fits the old room
    WriteBytes(path, Tag(3, FrameV23("TIT2", Latin(grows))) + kAudio + RecordWithTitle(grows));

    EXPECT_TRUE(RunOn(path).failures.empty());
    TID3v2 id3v2;
    TID3v1 id3v1;
    ASSERT_TRUE(id3v2.Load(path));
    ASSERT_TRUE(id3v1.Load(path));
    EXPECT_EQ(id3v2.Title, "S'Huka");
    EXPECT_EQ(id3v1.Title, "S'Huka");
    EXPECT_EQ(ReadBytes(path).size(), 4096 + kAudio.size() + 128);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Runs `checks` as the unprivileged user "nobody" when the test runs as root, who may
// read any file whatever its permission bits; returns what `checks` returned.
bool AsUnprivilegedUser(const fs::path& ownedFolder, const std::function<bool()>& checks) {
    if (::geteuid() != 0) return checks();
    constexpr uid_t kNobody = 65534;
    for (const auto& entry : fs::recursive_directory_iterator(ownedFolder)) {
        if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) return false;
    }
    if (::chown(ownedFolder.c_str(), kNobody, kNobody) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped && checks() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(HostileInput, AFileWithoutReadPermissionFailsAndStaysAsItWas) {
    TempDir dir;
    const fs::path folder = dir / "music";
    fs::create_directory(folder);
    fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
    const fs::path path = folder / "secret.mp3";
    const std::string original =
        Tag(3, FrameV23("TIT2", Latin(kRussian)), 100) + kAudio + RecordWithTitle(kRussian);
    WriteBytes(path, original);
    fs::permissions(path, fs::perms::owner_write);

    const bool held = AsUnprivilegedUser(folder, [&] {
        TID3v2 id3v2;
        TID3v1 id3v1;
        const bool unread = !id3v2.Load(path) && !id3v1.Load(path);
        const BatchResult result = RunOn(path);
        const bool reported = result.failures.size() == 1 && result.failures[0].reason.starts_with(
                                                                 "файл не открывается для чтения");
        if (!unread || !reported)
            std::fprintf(stderr, "unread %d, reported %d\n", unread, reported);
        return unread && reported;
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_write);
    EXPECT_FALSE(TemporaryLeft(path));
}

}  // namespace
}  // namespace kavrena
