/*
 * Tests TID3v1, which reads and writes the 128-byte record at a file's end and the Lyrics3 version
 * 2 block that may stand in front of it. Record and LyricsBlock build those bytes by hand. Each
 * test puts them after kAudio, loads, usually stores, and compares the whole file, so any byte
 * changed in front of the record shows.
 */
#include "ID3v1/ID3v1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// 68 bytes that spell neither "TAG" nor "LYRICS", so any record or block a load finds is one a
// test put there.
const std::string kAudio = "\xFF\xFB\x90\x64" + std::string(60, 'a') + "\xFF\xFB\x90\x64";

// Cuts text to width or fills it out with NUL bytes, because every record field has a fixed width:
// Padded("new", 4) is "new" and one NUL.
std::string Padded(std::string_view text, std::size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, '\0');
    return out;
}

// Bytes lays out 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128: the marker at 0, title at 3, artist at 33,
// album at 63, year at 93, comment at 97 and the genre byte at 127.
struct Record {
    std::string title, artist, album, year;
    std::string comment;  // 30 bytes at most; bytes 125/126 below win over its end
    // When set, these values are written over record bytes 125 and 126 after the comment is
    // placed.
    std::optional<std::pair<int, int>> versionBytes;
    int genre = 12;

    std::string Bytes() const {
        std::string out = "TAG" + Padded(title, 30) + Padded(artist, 30) + Padded(album, 30) +
                          Padded(year, 4) + Padded(comment, 30) + char(genre);
        if (versionBytes) {
            out[125] = static_cast<char>(versionBytes->first);
            out[126] = static_cast<char>(versionBytes->second);
        }
        return out;
    }
};

// A non-empty sizeText lets a test write a size that does not match the data.
struct LyricsField {
    std::string id;
    std::string data;
    std::string sizeText = "";  // five characters; the data's length when empty
};

// After "LYRICSBEGIN", each field is its id, five digits of size and the data. The trailer is six
// digits counting everything from "LYRICSBEGIN" to the last field, then "LYRICS200". For example,
// {{"IND", "00"}} gives 11 + 8 + 2 = 21 and the trailer "000021LYRICS200". A non-empty trailerSize
// replaces the computed count.
std::string LyricsBlock(const std::vector<LyricsField>& fields, std::string trailerSize = "") {
    std::string block = "LYRICSBEGIN";
    for (const LyricsField& f : fields) {
        char size[8];
        std::snprintf(size, sizeof size, "%05zu", f.data.size());
        block += f.id + (f.sizeText.empty() ? std::string(size) : f.sizeText) + f.data;
    }
    if (trailerSize.empty()) {
        char size[8];
        std::snprintf(size, sizeof size, "%06zu", block.size());
        trailerSize = size;
    }
    return block + trailerSize + "LYRICS200";
}

std::string RecordOf(const std::string& file) {
    return file.substr(file.size() - 128);
}

// Each test gets its own TempDir and a fresh TID3v1; Make writes the bytes under a name in that
// folder.
class ID3v1Test : public ::testing::Test {
  protected:
    fs::path Make(const std::string& bytes, const char* name = "song.mp3") {
        const fs::path path = dir_ / name;
        WriteBytes(path, bytes);
        return path;
    }
    TempDir dir_;
    TID3v1 tag_;
};

struct VersionCase {
    int b125, b126;
    std::uint8_t version, track;
    std::string comment;
    int written125, written126;
};

TEST_F(ID3v1Test, BytesAfterTheCommentDecideVersionTrackAndWhatIsWrittenBack) {
    const std::string c28(28, 'C');
    // Byte 125 zero with a nonzero 126, or 125 a space with 126 anything but a space, makes
    // version 2, with Track equal to byte 126 and a 28-byte comment. Zero/zero and space/space
    // make version 1 with no track, and the spaces are cut from the comment. Any other pair is
    // comment text. Version 2 is written back with 0 at 125, so a space followed by 'A' returns as
    // 0 and 65.
    const VersionCase cases[] = {
        {0, 7, 2, 7, c28, 0, 7},       {0, 0, 1, 0, c28, 0, 0},
        {' ', 'A', 2, 65, c28, 0, 65}, {' ', 0, 2, 0, c28, 0, 0},
        {' ', ' ', 1, 0, c28, 0, 0},   {'x', 'y', 1, 0, c28 + "xy", 'x', 'y'},
        {0, 'y', 2, 'y', c28, 0, 'y'}, {' ', 0xFF, 2, 255, c28, 0, 255},
    };
    for (const VersionCase& c : cases) {
        const auto path =
            Make(kAudio + Record{"t", "a", "l", "1999", c28, {{c.b125, c.b126}}}.Bytes());
        ASSERT_TRUE(tag_.Load(path));
        EXPECT_TRUE(tag_.Exists);
        EXPECT_EQ(tag_.Version, c.version) << c.b125 << '/' << c.b126;
        EXPECT_EQ(tag_.Track, c.track) << c.b125 << '/' << c.b126;
        EXPECT_EQ(tag_.Comment, c.comment) << c.b125 << '/' << c.b126;
        ASSERT_TRUE(tag_.Store(path));
        const std::string record = RecordOf(ReadBytes(path));
        EXPECT_EQ(static_cast<unsigned char>(record[125]), c.written125) << c.b125 << '/' << c.b126;
        EXPECT_EQ(static_cast<unsigned char>(record[126]), c.written126) << c.b125 << '/' << c.b126;
    }
}

TEST_F(ID3v1Test, FieldsReadAndWriteBackByteForByte) {
    const std::string title = "abc\0def"s;
    // The title holds a NUL in its middle and the album holds code page 1251 bytes. Both come back
    // exactly, and Store rewrites the record byte for byte, genre 17 and track 3 included.
    const std::string original =
        kAudio +
        Record{title, "Artist", Utf8ToCp1251("Альбом"), "2004", "note", {{0, 3}}, 17}.Bytes();
    const auto path = Make(original);
    ASSERT_TRUE(tag_.Load(path));
    EXPECT_EQ(tag_.Title, title);
    EXPECT_EQ(tag_.Artist, "Artist");
    EXPECT_EQ(tag_.Album, Utf8ToCp1251("Альбом"));
    EXPECT_EQ(tag_.Year, "2004");
    EXPECT_EQ(tag_.GenreID, 17);
    ASSERT_TRUE(tag_.Store(path));
    EXPECT_EQ(ReadBytes(path), original);
}

TEST_F(ID3v1Test, LongTitleIsKeptWholeInMemoryAndCutToThirtyInTheRecord) {
    const std::string title31 = "01234567890123456789012345678 X";
    // SetTitle trims the trailing space and tab and keeps all 31 characters in both Title and
    // ExtendedTitle; a title of 30 clears ExtendedTitle again.
    tag_.SetTitle(title31 + " \t");
    EXPECT_EQ(tag_.Title, title31);
    EXPECT_EQ(tag_.ExtendedTitle, title31);
    EXPECT_EQ(tag_.GetTitle(), title31);
    tag_.SetTitle(title31.substr(0, 30));
    EXPECT_EQ(tag_.ExtendedTitle, "");

    const auto path = Make(kAudio);
    tag_.SetTitle(title31);
    tag_.SetYear("19845");
    ASSERT_TRUE(tag_.Store(path));
    const std::string file = ReadBytes(path);
    ASSERT_EQ(file.size(), kAudio.size() + 128);  // no block for a long title alone
    EXPECT_EQ(file.substr(kAudio.size() + 3, 30), title31.substr(0, 30));  // ends in the space
    EXPECT_EQ(file.substr(kAudio.size() + 93, 4), "1984");
    EXPECT_EQ(static_cast<unsigned char>(file.back()), 255);  // never found: no genre
}

TEST_F(ID3v1Test, OnlyAnExactUpperCaseMarkerMakesARecord) {
    std::string lower = Record{"t", "a", "l", "", "", {}}.Bytes();
    // Only the marker changes to lower case, and that alone must leave no record found.
    lower.replace(0, 3, "tag");
    const auto path = Make(kAudio + lower);
    ASSERT_TRUE(tag_.Load(path));
    EXPECT_FALSE(tag_.Exists);
    EXPECT_EQ(tag_.Title, "");
}

TEST_F(ID3v1Test, StoringTwiceLeavesOneRecord) {
    const std::string original = kAudio + Record{"t", "a", "l", "", "", {}}.Bytes();
    const auto path = Make(original);
    ASSERT_TRUE(tag_.Load(path));
    tag_.SetTitle("new");
    ASSERT_TRUE(tag_.Store(path));
    // The second Store must find the record the first one wrote and overwrite it, so the file
    // stays at 68 + 128 bytes.
    ASSERT_TRUE(tag_.Store(path));
    const std::string file = ReadBytes(path);
    EXPECT_EQ(file.size(), original.size());
    EXPECT_EQ(file.substr(0, kAudio.size()), kAudio);
    EXPECT_EQ(file.substr(kAudio.size() + 3, 4), Padded("new", 4));
}

TEST_F(ID3v1Test, AReadOnlyFileIsWrittenAndStaysWritable) {
    const auto path = Make(kAudio + Record{"t", "a", "l", "", "", {}}.Bytes());
    // Owner and group may only read, yet Store must write and leave the file writable.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    ASSERT_TRUE(tag_.Load(path));
    tag_.SetTitle("written");
    ASSERT_TRUE(tag_.Store(path));
    EXPECT_FALSE(IsReadOnly(path));
    EXPECT_EQ(RecordOf(ReadBytes(path)).substr(3, 7), "written");
}

TEST_F(ID3v1Test, AFileShorterThanARecordIsNeverCut) {
    // At 100 bytes the file is shorter than a record, so no record is found. StripTags must cut
    // nothing, and Store appends a whole record: 100 + 128 = 228.
    std::string tiny = "TAG" + std::string(97, 'x');  // 100 bytes that begin like a record
    const auto path = Make(tiny);
    ASSERT_TRUE(tag_.Load(path));
    EXPECT_FALSE(tag_.Exists);
    EXPECT_FALSE(tag_.LyricsExists);
    ASSERT_TRUE(tag_.StripTags(path));
    EXPECT_EQ(ReadBytes(path), tiny);
    ASSERT_TRUE(tag_.Store(path));
    const std::string file = ReadBytes(path);
    EXPECT_EQ(file.substr(0, 100), tiny);
    EXPECT_EQ(file.size(), 228u);
}

TEST_F(ID3v1Test, StripCutsWhatTheFileHoldsNotWhatAnEarlierLoadFound) {
    // Load finds the block in a.mp3, but StripTags on b.mp3 reads b.mp3 itself and keeps its 300
    // 'z' bytes. On a.mp3 it cuts the block and the record and clears both flags.
    const std::string block = LyricsBlock({{"IND", "00"}, {"LYR", "la la"}});
    const auto tagged = Make(kAudio + block + Record{"t", "", "", "", "", {}}.Bytes(), "a.mp3");
    const auto plain = Make(kAudio + std::string(300, 'z'), "b.mp3");
    ASSERT_TRUE(tag_.Load(tagged));
    ASSERT_TRUE(tag_.LyricsExists);

    ASSERT_TRUE(tag_.StripTags(plain));
    EXPECT_EQ(ReadBytes(plain), kAudio + std::string(300, 'z'));
    ASSERT_TRUE(tag_.StripTags(tagged));
    EXPECT_EQ(ReadBytes(tagged), kAudio);
    EXPECT_FALSE(tag_.Exists);
    EXPECT_FALSE(tag_.LyricsExists);
}

TEST_F(ID3v1Test, StoreOnALockedFileFailsAndLeavesItWhole) {
    // With the file locked elsewhere, Store fails and every byte stays, the block included.
    const std::string original = kAudio + LyricsBlock({{"IND", "10"}, {"LYR", "x"}}) +
                                 Record{"t", "", "", "", "", {}}.Bytes();
    const auto path = Make(original);
    ASSERT_TRUE(tag_.Load(path));
    test::ForeignLock lock(path);
    ASSERT_TRUE(lock.Held());
    EXPECT_FALSE(tag_.Store(path));
    EXPECT_EQ(ReadBytes(path), original);
}

TEST_F(ID3v1Test, AMissingFileLoadsNothingAndStoresNothing) {
    const auto path = dir_ / "missing.mp3";
    // Title is set first so the failed Load can be seen resetting it; the failed Store must not
    // create the file.
    tag_.SetTitle("x");
    EXPECT_FALSE(tag_.Load(path));
    EXPECT_EQ(tag_.Title, "");
    EXPECT_FALSE(tag_.Store(path));
    EXPECT_FALSE(fs::exists(path));
}

// ---- Lyrics3 v2 ----

TEST_F(ID3v1Test, ABlockAtTheEndOfAFileWithoutRecordIsReadCutAndFollowedByARecord) {
    // With no record after it, the block is still found from its trailer at the file's end.
    // LyricsSize is the block less its 15-byte trailer, and AUT's spaces are trimmed. Store writes
    // the block again with IND first and AUT before LYR, then appends a record.
    const std::string block = LyricsBlock({{"IND", "10"}, {"LYR", "la"}, {"AUT", " Me "}});
    const auto path = Make(kAudio + block);
    ASSERT_TRUE(tag_.Load(path));
    EXPECT_FALSE(tag_.Exists);
    EXPECT_TRUE(tag_.LyricsExists);
    EXPECT_EQ(tag_.LyricsSize, static_cast<int>(block.size() - 15));
    EXPECT_EQ(tag_.Lyrics, "la");
    EXPECT_EQ(tag_.Author, "Me");

    ASSERT_TRUE(tag_.Store(path));
    const std::string expectedBlock = LyricsBlock({{"IND", "10"}, {"AUT", "Me"}, {"LYR", "la"}});
    EXPECT_EQ(ReadBytes(path), kAudio + expectedBlock + RecordOf(ReadBytes(path)));
    EXPECT_EQ(ReadBytes(path).size(), kAudio.size() + expectedBlock.size() + 128);
    EXPECT_TRUE(tag_.Exists);
}

TEST_F(ID3v1Test, ABlockBeforeTheRecordOverridesItsShortFields) {
    const std::string title40(40, 'T');
    // ETT has 40 characters, over the record's 30, so it becomes both Title and ExtendedTitle. EAR
    // and INF fit in 30, so they replace the record's artist and comment and leave their Extended
    // fields empty. The album has no block field and comes from the record.
    const std::string original =
        kAudio +
        LyricsBlock({{"IND", "00"},
                     {"ETT", title40},
                     {"EAR", "Short Artist"},
                     {"INF", "20 characters here.."}}) +
        Record{"record title", "record artist", "album", "", "record comment", {}}.Bytes();
    const auto path = Make(original);
    ASSERT_TRUE(tag_.Load(path));
    EXPECT_EQ(tag_.Title, title40);
    EXPECT_EQ(tag_.ExtendedTitle, title40);
    EXPECT_EQ(tag_.Artist, "Short Artist");
    EXPECT_EQ(tag_.ExtendedArtist, "");
    EXPECT_EQ(tag_.Comment, "20 characters here..");
    EXPECT_EQ(tag_.ExtendedComment, "");
    EXPECT_EQ(tag_.Album, "album");

    // The file held a block, so the 40-character title is written again in full.
    ASSERT_TRUE(tag_.Store(path));
    // Only ETT still needs the block; the artist and the 20-character comment now go into the
    // record.
    const std::string expected =
        kAudio + LyricsBlock({{"IND", "00"}, {"ETT", title40}}) +
        Record{title40.substr(0, 30), "Short Artist", "album", "", "20 characters here..", {}}
            .Bytes();
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(ID3v1Test, WhichFieldsAreWrittenAgainAndInWhatOrder) {
    // A block is written again only for what the record cannot hold: lyrics, an image, or a text
    // over 30 characters. An image of spaces is dropped but still leaves a block with just IND.
    // IND keeps the value read; the rows fix IND first, then EAL, EAR, ETT, with ETT before LYR
    // and INF before IMG.
    struct BlockCase {
        const char* name;
        std::vector<LyricsField> read;
        std::string recordTitle;
        std::optional<std::vector<LyricsField>> written;  // nullopt: no block at all
    };
    const std::string comment50(50, 'c');
    const BlockCase cases[] = {
        {"lyrics and long title",
         {{"IND", "10"}, {"LYR", "words"}, {"ETT", std::string(35, 't')}},
         "",
         {{{"IND", "10"}, {"ETT", std::string(35, 't')}, {"LYR", "words"}}}},
        {"image alone is kept",
         {{"IND", "00"}, {"IMG", "pic.jpg||"}},
         "",
         {{{"IND", "00"}, {"IMG", "pic.jpg||"}}}},
        {"image and long comment",
         {{"IND", "00"}, {"IMG", "i"}, {"INF", comment50}},
         "",
         {{{"IND", "00"}, {"INF", comment50}, {"IMG", "i"}}}},
        {"short comment goes to the record", {{"IND", "00"}, {"INF", "short"}}, "", std::nullopt},
        {"only indication", {{"IND", "00"}}, "", std::nullopt},
        {"image of spaces keeps an empty block",
         {{"IND", "00"}, {"IMG", "   "}},
         "",
         {{{"IND", "00"}}}},
        {"all three texts in writing order",
         {{"IND", "00"},
          {"ETT", std::string(31, 't')},
          {"EAR", std::string(32, 'r')},
          {"EAL", std::string(33, 'l')}},
         "",
         {{{"IND", "00"},
           {"EAL", std::string(33, 'l')},
           {"EAR", std::string(32, 'r')},
           {"ETT", std::string(31, 't')}}}},
    };
    for (const BlockCase& c : cases) {
        const auto path =
            Make(kAudio + LyricsBlock(c.read) + Record{c.recordTitle, "", "", "", "", {}}.Bytes());
        ASSERT_TRUE(tag_.Load(path)) << c.name;
        ASSERT_TRUE(tag_.Store(path)) << c.name;
        const std::string file = ReadBytes(path);
        const std::string block = c.written ? LyricsBlock(*c.written) : "";
        EXPECT_EQ(file.substr(0, file.size() - 128), kAudio + block) << c.name;
    }
}

// A file that held only a record gets no block even for a 45-character title: the record takes the
// first 30 and the file stays 68 + 128 bytes.
TEST_F(ID3v1Test, ARecordOnlyFileGetsNoBlockForALongTransliteratedTitle) {
    const auto path = Make(kAudio + Record{"t", "", "", "", "", {}}.Bytes());
    ASSERT_TRUE(tag_.Load(path));
    tag_.SetTitle(std::string(45, 'L'));
    ASSERT_TRUE(tag_.Store(path));
    EXPECT_EQ(ReadBytes(path).size(), kAudio.size() + 128);
}

TEST_F(ID3v1Test, LyricsGetALineFeedAfterEveryLoneCarriageReturn) {
    // The leading carriage return, line feed and space and the trailing space and line feed are
    // trimmed. The carriage return after "one" gains a line feed, the one before "three" already
    // has one, and the bare line feed after "three" stays bare.
    const auto path = Make(kAudio + LyricsBlock({{"LYR", "\r\n one\rtwo\r\nthree\nfour \n"}}));
    ASSERT_TRUE(tag_.Load(path));
    EXPECT_EQ(tag_.Lyrics, "one\r\ntwo\r\nthree\nfour");
}

struct LoopCase {
    const char* name;
    std::string blockBody;  // what follows LYRICSBEGIN
    bool taken;             // the fields end exactly at the trailer
    std::string lyrics;
    std::string author;
};

// A lower-case identifier ends the walk, and an unknown one ends it after its data, yet the block
// still counts and later fields are ignored. A size of spaces or with a minus sign, a field
// running past the trailer, or bytes too few for a field header make it no block. Sizes are five
// digits or "$" and four hex digits.
TEST_F(ID3v1Test, TheFieldLoopEndsAtTheFirstFieldItCannotTake) {
    const LoopCase cases[] = {
        {"size 00000 empties the lyrics", "LYR00002abLYR00000", true, "", ""},
        {"size 00012", "AUT00012twelve bytes", true, "", "twelve bytes"},
        {"lower-case identifier ends the loop", "AUT00001alyr00001bAUT00001c", true, "", "a"},
        {"unknown identifier ends the loop after its data", "XYZ00001aAUT00001b", true, "", ""},
        {"a later field replaces an earlier one", "AUT00001aAUT00001b", true, "", "b"},
        {"hex size", "AUT$0003abc", true, "", "abc"},
        {"no fields at all", "", true, "", ""},
        {"five spaces are no size: no block", "AUT00001aLYR     xx", false, "", ""},
        {"a negative size: no block", "AUT00001aLYR-0001", false, "", ""},
        {"a field running past the trailer: no block", "AUT00001aLYR00090short", false, "", ""},
        {"bytes left before the trailer: no block", "AUT00001aLY", false, "", ""},
    };
    for (const LoopCase& c : cases) {
        std::string block = "LYRICSBEGIN" + c.blockBody;
        char size[8];
        std::snprintf(size, sizeof size, "%06zu", block.size());
        const auto path = Make(kAudio + block + size + "LYRICS200");
        ASSERT_TRUE(tag_.Load(path)) << c.name;
        EXPECT_EQ(tag_.LyricsExists, c.taken) << c.name;
        EXPECT_EQ(tag_.Lyrics, c.lyrics) << c.name;
        EXPECT_EQ(tag_.Author, c.author) << c.name;
    }
}

TEST_F(ID3v1Test, ABlockThatIsNotWholeStaysInFrontOfTheRewrittenRecord) {
    // The trailer's 33 matches the block (11 + 9 + 8 + 5), but LYR claims 90 bytes, so no block is
    // taken. Store writes only a new record and keeps the broken block in front of it.
    const std::string block = "LYRICSBEGINAUT00001aLYR00090short000033LYRICS200";
    const std::string before = kAudio + block;
    const auto path = Make(before + Record{"old", "", "", "", "", {}}.Bytes());
    ASSERT_TRUE(tag_.Load(path));
    EXPECT_TRUE(tag_.Exists);
    EXPECT_FALSE(tag_.LyricsExists);
    EXPECT_EQ(tag_.LyricsSize, 0);
    EXPECT_EQ(tag_.Author, "");
    tag_.SetTitle("new");
    ASSERT_TRUE(tag_.Store(path));
    const std::string after = ReadBytes(path);
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(RecordOf(after), (Record{"new", "", "", "", "", {}}.Bytes()));
}

// A Lyrics3 block lies behind the ID3v2 tag; a trailer pointing into the tag is not one.
TEST_F(ID3v1Test, ABlockMustStartWhereTheID3v2TagHasEnded) {
    struct BoundCase {
        const char* name;
        std::string sizeBytes;  // of a tag whose body is 40 bytes
        std::size_t gap;        // bytes between the tag's body and the block
        bool taken;
    };
    // The size 0x28 gives a 40-byte body, so the tag ends at 10 + 40 = 50 and a block starting
    // there or later counts. With 0x29 the tag reaches one byte into the block. 0x7F 0x7F read as
    // synchsafe is 127 * 128 + 127 = 16383 bytes, past the file. A byte with its top bit set makes
    // no size.
    const BoundCase cases[] = {
        {"right behind the tag", "\0\0\0\x28"s, 0, true},
        {"after some audio", "\0\0\0\x28"s, 30, true},
        {"declared one byte longer", "\0\0\0\x29"s, 0, false},
        {"declared past the end of the file", "\0\0\x7F\x7F"s, 30, false},
        {"size bytes with a top bit set", "\0\0\x80\0"s, 30, false},
    };
    for (const BoundCase& c : cases) {
        const std::string tag = "ID3\x03\0\0"s + c.sizeBytes + std::string(40, '\0');
        const std::string file = tag + std::string(c.gap, 'a') +
                                 LyricsBlock({{"IND", "10"}, {"LYR", "la"}}) +
                                 Record{"t", "", "", "", "", {}}.Bytes();
        const auto path = Make(file);
        ASSERT_TRUE(tag_.Load(path)) << c.name;
        EXPECT_EQ(tag_.LyricsExists, c.taken) << c.name;
        EXPECT_EQ(tag_.Lyrics, c.taken ? "la" : "") << c.name;
        ASSERT_TRUE(tag_.Store(path)) << c.name;
        const std::string after = ReadBytes(path);
        EXPECT_EQ(after.size(), file.size()) << c.name;
        EXPECT_EQ(after.substr(0, file.size() - 128), file.substr(0, file.size() - 128)) << c.name;
    }
}

struct TrailerCase {
    const char* name;
    std::string trailerSize;
    bool exists;
    std::int32_t size;
};

// Against the 20-byte body, a size of 0, of non-digits, of 19 (which misses "LYRICSBEGIN") or of
// 999999 (before the file's start) names no block. "-00005" names none either, though LyricsSize
// keeps -5. Only 000020 is taken, and the block is then written again with an IND field of "00" in
// front of AUT.
TEST_F(ID3v1Test, ATrailerThatNamesNoBlockLeavesTheFileAlone) {
    const std::string body = "LYRICSBEGINAUT00001a";
    const TrailerCase cases[] = {
        {"zero size", "000000", false, 0},
        {"size not a number", "00a020", false, 0},
        {"negative size", "-00005", false, -5},
        {"size missing the start marker", "000019", false, 0},
        {"size before the start of the file", "999999", false, 0},
        {"right size", "000020", true, 20},
    };
    for (const TrailerCase& c : cases) {
        const std::string original =
            kAudio + body + c.trailerSize + "LYRICS200" + Record{"t", "", "", "", "", {}}.Bytes();
        const auto path = Make(original);
        ASSERT_TRUE(tag_.Load(path)) << c.name;
        EXPECT_EQ(tag_.LyricsExists, c.exists) << c.name;
        EXPECT_EQ(tag_.LyricsSize, c.size) << c.name;
        ASSERT_TRUE(tag_.Store(path)) << c.name;
        const std::string expectedBefore = c.exists
                                               ? kAudio + LyricsBlock({{"IND", "00"}, {"AUT", "a"}})
                                               : original.substr(0, original.size() - 128);
        const std::string file = ReadBytes(path);
        EXPECT_EQ(file.substr(0, file.size() - 128), expectedBefore) << c.name;
    }
}

// 100005 bytes would need six digits of size, so AUT is cut to 99999. Then 11 + the 10-byte IND
// field + AUT's 8-byte header + 99999 = 100028 bytes come before the 15-byte trailer, and the
// trailer's six digits record that total.
TEST_F(ID3v1Test, OverlongFieldsAreWrittenCutToFiveDigitsOfSize) {
    const auto path = Make(kAudio);
    tag_.Author = std::string(100005, 'a');
    ASSERT_TRUE(tag_.Store(path));
    const std::string file = ReadBytes(path);
    const std::string block = file.substr(kAudio.size(), file.size() - kAudio.size() - 128);
    EXPECT_EQ(block.substr(0, 29), "LYRICSBEGININD0000200AUT99999");
    EXPECT_EQ(block.size(), 11u + 10 + 8 + 99999 + 15);
    EXPECT_EQ(block.substr(block.size() - 15), "100028LYRICS200");
}

}  // namespace
}  // namespace kavrena
