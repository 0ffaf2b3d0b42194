// Files built to mislead: sizes that point past the file or before its start, files too
// short to hold what they announce, a folder where a file should be, names in Cyrillic,
// a file nobody may read (that one with the POSIX tests).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

std::vector<FileReport> RunReporting(const fs::path& path) {
    TID3v1 id3v1;
    TID3v2 id3v2;
    std::vector<FileReport> reports;
    TransliterateSelected(OneFile(path), id3v1, id3v2, {},
                          [&](const FileReport& report) { reports.push_back(report); });
    return reports;
}

// Where two files part (npos when they are the same): a short message for a 30 KB file.
std::size_t FirstDifference(std::string_view file, std::string_view expected) {
    const auto [at, _] = std::mismatch(file.begin(), file.end(), expected.begin(), expected.end());
    if (file.size() == expected.size() && at == file.end()) return std::string::npos;
    return static_cast<std::size_t>(at - file.begin());
}

struct TopBitCase {
    const char* name;
    std::string sizeBytes;
    std::int32_t declaredSize;  // the bytes taken whole, header included
};

// Size bytes are synchsafe: a top bit set in one is no size at all. Taken whole they reach
// into the audio, masked they may even give the tag's real length; either way nothing of
// the tag is trusted, so nothing of it is written.
TEST(HostileInput, ASizeByteWithItsTopBitSetFailsTheTagAndKeepsTheAudio) {
    const std::string frames = FrameV23("TIT2", Latin(kRussian)) + FrameV23("TALB", Latin("al"));
    const std::string body = frames + Zeros(352 - kTagHeaderSize - frames.size());
    const std::string audio = Audio(20000);
    const TopBitCase cases[] = {
        {"00 00 80 00: 16 KB past the tag's 352 bytes", Bytes({0, 0, 0x80, 0}), 16384 + 10},
        {"00 00 02 D6: masked, the tag's own 342", Bytes({0, 0, 2, 0xD6}), 256 + 214 + 10},
    };
    TempDir dir;
    for (const TopBitCase& c : cases) {
        const fs::path path = dir / "song.mp3";
        const std::string tag = TagWithSizeBytes(3, 0, c.sizeBytes, body);
        WriteBytes(path, tag + audio + RecordWithTitle(kRussian));
        TID3v2 id3v2;
        ASSERT_TRUE(id3v2.Load(path)) << c.name;
        EXPECT_TRUE(id3v2.Exists) << c.name;
        EXPECT_EQ(id3v2.Version, 3) << c.name;
        EXPECT_EQ(id3v2.TotalSize, c.declaredSize) << c.name;
        EXPECT_EQ(id3v2.Title, "") << c.name;
        EXPECT_EQ(id3v2.Album, "") << c.name;

        const std::vector<FileReport> reports = RunReporting(path);
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_EQ(reports[0].outcome, FileOutcome::Failed) << c.name;
        EXPECT_FALSE(reports[0].reason.empty()) << c.name;
        // The record's pass still runs.
        const std::string file = ReadBytes(path);
        EXPECT_EQ(FirstDifference(file, tag + audio + RecordWithTitle("Juk")), std::string::npos)
            << c.name << ", " << file.size() << " bytes";
        EXPECT_FALSE(TemporaryLeft(path)) << c.name;
    }
}

std::string Digits(std::size_t value, std::size_t width) {
    std::string text = std::to_string(value);
    return std::string(width - std::min(width, text.size()), '0') + text;
}

std::string LyricsTrailer(std::size_t blockSize) {
    return Digits(blockSize, 6) + "LYRICS200";
}

// "LYRICSBEGIN", an "IND" field and the header of a "LYR" field whose data runs on to
// `trailer`, for a block that starts at `start` of the file.
std::string BlockHeadReaching(std::size_t start, std::size_t trailer) {
    const std::string head = "LYRICSBEGININD0000210LYR";
    return head + Digits(trailer - start - head.size() - 5, 5);
}

struct LyricsBoundsCase {
    const char* name;
    std::string tag;
    std::string block;  // between the audio and the trailer
    bool taken;
};

// A trailer names its block only by a size and "LYRICSBEGIN" where that size points. The
// block is believed only when it starts after the ID3v2 tag and its own fields end at the
// trailer; otherwise the record alone is read and written, and every byte in front of it
// stays, however plausible the false block looks.
TEST(HostileInput, ALyrics3BlockThatStartsInTheTagOrMissesItsTrailerIsNoBlock) {
    const std::string audio = Audio(30000);
    const std::string song = FrameV23("TIT2", Latin("Song"));
    // Tags as a store writes them, so that the ID3v2 pass leaves their bytes as they are.
    const auto withComment = [&](const std::string& comment) {
        return Tag(3, song + FrameV23("COMM", Latin("eng"s + '\0' + comment)), 200);
    };
    // The digits of the size do not change the tag's length: measure with any, then fill in.
    const std::string sized = withComment(BlockHeadReaching(0, 99999));
    const std::string inTag =
        withComment(BlockHeadReaching(sized.find("LYRICSBEGIN"), sized.size() + audio.size()));
    const std::string plain = Tag(3, song, 200);
    const LyricsBoundsCase cases[] = {
        {"in the ID3v2 tag, its fields reaching the trailer", inTag, "", false},
        {"after the audio, then bytes that are no field", plain,
         "LYRICSBEGININD0000210" + audio.substr(0, 100), false},
        {"after the audio, a field running past the trailer", plain,
         "LYRICSBEGINLYR99999" + audio.substr(0, 100), false},
        {"after the audio, its fields ending at the trailer", plain,
         "LYRICSBEGININD0000210LYR00005la la", true},
    };
    TempDir dir;
    for (const LyricsBoundsCase& c : cases) {
        const fs::path path = dir / "song.mp3";
        const std::string front = c.tag + audio + c.block;
        const std::size_t blockStart = front.find("LYRICSBEGIN");
        const std::string kept = front + LyricsTrailer(front.size() - blockStart);
        WriteBytes(path, kept + RecordWithTitle(kRussian));
        TID3v1 id3v1;
        ASSERT_TRUE(id3v1.Load(path)) << c.name;
        EXPECT_TRUE(id3v1.Exists) << c.name;
        EXPECT_EQ(id3v1.LyricsExists, c.taken) << c.name;
        const auto blockSize = static_cast<std::int32_t>(front.size() - blockStart);
        EXPECT_EQ(id3v1.LyricsSize, c.taken ? blockSize : 0) << c.name;

        const std::vector<FileReport> reports = RunReporting(path);
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_EQ(reports[0].outcome, FileOutcome::Transliterated) << c.name;
        const std::string file = ReadBytes(path);
        EXPECT_TRUE(file.ends_with(RecordWithTitle("Juk"))) << c.name;
        const std::size_t differs = FirstDifference(file, kept + RecordWithTitle("Juk"));
        if (c.taken) {  // written anew, maybe; nothing in front of it changes
            EXPECT_GE(differs, blockStart) << c.name;
        } else {
            EXPECT_EQ(differs, std::string::npos) << c.name << ", " << file.size() << " bytes";
        }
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
            OneFile(path), id3v1, id3v2, {}, [&](const FileReport& r) { reports.push_back(r); });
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

}  // namespace
}  // namespace kavrena
