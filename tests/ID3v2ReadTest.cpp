/*
 * Tests how TID3v2 reads a tag: text decoding, frame walking, header and frame flags,
 * unsynchronisation, compression and the limits on damaged input. Each case builds tag bytes in
 * memory with the TagBuilder helpers, and the fixture writes them to a temporary song.mp3. The
 * fixture then loads the file into one TID3v2 object that is reused, so several tests also show
 * that a load clears what came before. Most tests are tables of named cases, and the name is
 * printed on failure. ExtractDescribedText and DecodeText are also called directly, without a
 * file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ID3v2/ID3v2.h"
#include "TagBuilder.h"
#include "TestFiles.h"
#include "platform/CodePage.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace kavrena::test;

const std::string kHello = Utf8ToCp1251("Привет");  // CF F0 E8 E2 E5 F2

// Strips zero bytes and spaces from both ends only, so "\0 a\0b \0" gives "a\0b". Text made only
// of zeros and spaces gives "". The test uses it to predict a frame read as stored, with no
// undoing of unsynchronisation.
std::string TrimmedCopy(std::string_view text) {
    const std::size_t first = text.find_first_not_of(std::string_view("\0 ", 2));
    const std::size_t last = text.find_last_not_of(std::string_view("\0 ", 2));
    return first == std::string_view::npos ? "" : std::string(text.substr(first, last - first + 1));
}

class ID3v2ReadTest : public ::testing::Test {
  protected:
    // The returned reference is to tag_, so it stays valid, but its contents change at the next
    // Load. loaded_ keeps Load's result for the tests that check it.
    const TID3v2& Load(const std::string& bytes) {
        const fs::path path = dir_ / "song.mp3";
        WriteBytes(path, bytes);
        loaded_ = tag_.Load(path);
        return tag_;
    }
    // A tag of the given version holding the frames, then some audio.
    const TID3v2& LoadFrames(std::uint8_t version, const std::string& frames,
                             std::size_t padding = 16) {
        // The audio after the tag lets the tests check that the tag's bounds, not the end of the
        // file, stop the frame walk.
        return Load(Tag(version, frames, padding) + Audio(200));
    }
    // Version 2 uses three-character identifiers and a shorter frame header. Any version other
    // than 2 or 3 is built as a version 2.4 frame.
    std::string Frame(std::uint8_t version, std::string_view id, std::string_view content) {
        if (version == 2) return FrameV22(id, content);
        return version == 3 ? FrameV23(id, content) : FrameV24(id, content);
    }
    TempDir dir_;
    TID3v2 tag_;
    bool loaded_ = false;
};

void ExpectAllTextsEmpty(const TID3v2& tag) {
    // Track is numeric, so it is checked on its own below.
    for (const std::string* text :
         {&tag.Title, &tag.Artist, &tag.Album, &tag.TrackText, &tag.Year, &tag.Genre, &tag.Comment,
          &tag.Composer, &tag.Encoder, &tag.CopyrightText, &tag.Language, &tag.Link,
          &tag.AudioSizeText}) {
        EXPECT_EQ(*text, "");
    }
    EXPECT_EQ(tag.Track, 0);
}

using Field = std::function<std::string(const TID3v2&)>;

struct FieldCase {
    std::size_t slot;
    Field field;
};

// Several slots feed the same field: recording time feeds Year, original artist feeds Artist,
// content group feeds Title, and original album feeds Album. A frame in any of these slots must
// still fill its field when it is the only frame present.
const FieldCase kFieldsBySlot[] = {
    {kTitleSlot, [](const TID3v2& t) { return t.Title; }},
    {kArtistSlot, [](const TID3v2& t) { return t.Artist; }},
    {kAlbumSlot, [](const TID3v2& t) { return t.Album; }},
    {kTrackSlot, [](const TID3v2& t) { return t.TrackText; }},
    {kYearSlot, [](const TID3v2& t) { return t.Year; }},
    {kGenreSlot, [](const TID3v2& t) { return t.Genre; }},
    {kComposerSlot, [](const TID3v2& t) { return t.Composer; }},
    {kEncoderSlot, [](const TID3v2& t) { return t.Encoder; }},
    {kCopyrightSlot, [](const TID3v2& t) { return t.CopyrightText; }},
    {kLanguageSlot, [](const TID3v2& t) { return t.Language; }},
    {kRecordingTimeSlot, [](const TID3v2& t) { return t.Year; }},
    {kOriginalArtistSlot, [](const TID3v2& t) { return t.Artist; }},
    {kContentGroupSlot, [](const TID3v2& t) { return t.Title; }},
    {kOriginalAlbumSlot, [](const TID3v2& t) { return t.Album; }},
    {kAudioSizeSlot, [](const TID3v2& t) { return t.AudioSizeText; }},
};

TEST_F(ID3v2ReadTest, EveryTextFrameIsReadInEveryVersionAndEncoding) {
    const std::string text = Utf8ToCp1251("Дом");
    // The first byte of each content is its encoding byte. The failure message prints it.
    const std::string encodings[] = {
        Latin(text),
        Utf16(u"Дом"),
        Utf16(u"Дом", false),
        Utf16BigEndianMarked(u"Дом"),
        Utf16BigEndian(u"Дом"),
        Utf8("Дом"),
    };
    // There are 3 versions, 15 slots and 6 encodings, so this makes 270 separate loads.
    for (std::uint8_t version : {2, 3, 4}) {
        const auto& ids = version == 2 ? FrameIdTableV22 : FrameIdTable;
        for (const FieldCase& c : kFieldsBySlot) {
            for (const std::string& content : encodings) {
                const TID3v2& tag = LoadFrames(version, Frame(version, ids[c.slot], content));
                ASSERT_TRUE(loaded_);
                // The recording-time slot is compared by its first three bytes, which for this
                // three-byte text is the whole text.
                const std::string expected =
                    c.slot == kRecordingTimeSlot ? text.substr(0, 3) : text;
                EXPECT_EQ(c.field(tag), expected) << "version " << int(version) << ' '
                                                  << ids[c.slot] << " encoding " << int(content[0]);
            }
        }
    }
}

// A comment holds an encoding byte, three language bytes, and a description that ends in a zero:
// one zero byte, or two for UTF-16. The text follows. Only the text must be kept, and a UTF-16
// text may carry its own byte-order mark, different from the description's.
TEST_F(ID3v2ReadTest, CommentsSkipTheirDescriptionInEveryEncoding) {
    struct DescribedCase {
        const char* name;
        std::string comm;
        std::string comment;
    };
    const DescribedCase cases[] = {
        {"single byte, empty description", "\0eng\0Hi"s, "Hi"},
        {"UTF-16, marks on both",
         "\x01"
         "eng\xFF\xFE\0\0\xFF\xFE"s +
             Utf16LeBytes(u"Привет"),
         kHello},
        {"UTF-16, no marks",
         "\x01"
         "eng\0\0"s +
             Utf16LeBytes(u"Hi"),
         "Hi"},
        {"UTF-16, big-endian text after a little-endian description",
         "\x01"
         "eng\xFF\xFE\0\0"s +
             "\xFE\xFF" + Utf16BeBytes(u"Привет"),
         kHello},
        {"UTF-8",
         "\x03"
         "eng\0"s +
             "Привет",
         kHello},
    };
    for (std::uint8_t version : {2, 3, 4}) {
        for (const DescribedCase& c : cases) {
            const auto& comm = version == 2 ? "COM" : "COMM";
            EXPECT_EQ(LoadFrames(version, Frame(version, comm, c.comm)).Comment, c.comment)
                << c.name << " version " << int(version);
        }
    }
}

// Taggers write a link as single bytes whatever the encoding of its description.
TEST_F(ID3v2ReadTest, ALinkIsSingleByteTextAfterADescriptionInAnyEncoding) {
    // The link bytes after the description's terminator are taken raw. In UTF-16 the terminator
    // must be two zero bytes on a unit boundary, so in "41 00 00 00" the 41 00 is the letter A and
    // is not taken as the end. A trailing zero after the link is dropped.
    struct LinkCase {
        const char* name;
        std::string wxxx;
        std::string link;
    };
    const std::string url = "http://example.com/x";
    const LinkCase cases[] = {
        {"single byte, empty description", "\0\0"s + url, url},
        {"single byte, Cyrillic description", "\0"s + kHello + "\0"s + url, url},
        {"UTF-16 with a mark, Cyrillic description",
         "\x01\xFF\xFE"s + Utf16LeBytes(u"Сайт") + "\0\0"s + url, url},
        {"UTF-16, description ending in A", "\x01\xFF\xFE\x41\0\0\0"s + url, url},
        {"UTF-16, empty description, terminated link", "\x01\0\0"s + url + "\0"s, url},
        {"UTF-16BE", "\x02"s + Utf16BeBytes(u"Сайт") + "\0\0"s + url, url},
        {"UTF-8", "\x03"s + "Сайт" + "\0"s + url, url},
        {"a Cyrillic link keeps its bytes", "\0\0"s + kHello, kHello},
    };
    for (std::uint8_t version : {2, 3, 4}) {
        for (const LinkCase& c : cases) {
            const auto& wxxx = version == 2 ? "WXX" : "WXXX";
            EXPECT_EQ(LoadFrames(version, Frame(version, wxxx, c.wxxx)).Link, c.link)
                << c.name << " version " << int(version);
        }
    }
}

// The user's own comment has no description; players keep their numbers in "iTun..." ones.
TEST_F(ID3v2ReadTest, TheCommentIsTheUsersOwnWhereverItStands) {
    // These descriptions begin with "iTun", which marks them as a player's own numbers and never
    // the user's comment.
    const std::string norm = Frame(3, "COMM", "\0engiTunNORM\0 000001A2 00000180"s);
    const std::string own = Frame(3, "COMM", "\0eng\0mine"s);
    const std::string ownToo = Frame(3, "COMM", "\0rus\0second"s);
    const std::string described = Frame(3, "COMM", "\0engabout\0described"s);
    const std::string describedToo = Frame(3, "COMM", "\0engmore\0described too"s);
    const std::string wideNorm = Frame(3, "COMM",
                                       "\x01"s + "eng" + "\xFF\xFE"s + Utf16LeBytes(u"iTunSMPB") +
                                           "\0\0"s + "\xFF\xFE"s + Utf16LeBytes(u"0 1 2"));
    const std::string wideOwn =
        Frame(3, "COMM", "\x01"s + "eng" + "\xFF\xFE\0\0\xFF\xFE"s + Utf16LeBytes(u"wide"));
    struct CommentCase {
        const char* name;
        std::string frames;
        std::string comment;
    };
    // The first comment with an empty description wins wherever it stands. Failing that, the first
    // described comment that is not a player's own wins. A comment in an encoding the reader does
    // not know never counts.
    const CommentCase cases[] = {
        {"own after iTunes", norm + own, "mine"},
        {"own before iTunes", own + norm, "mine"},
        {"the first own one", own + ownToo, "mine"},
        {"own after a described one", described + own, "mine"},
        {"the first described one when none is the user's", norm + described + describedToo,
         "described"},
        {"iTunes alone is no comment", norm + wideNorm, ""},
        {"UTF-16: a bare mark is no description", wideNorm + wideOwn, "wide"},
        {"an own comment in an unknown encoding does not count",
         described + Frame(3, "COMM", "\x05eng\0x"s), "described"},
    };
    for (const CommentCase& c : cases)
        EXPECT_EQ(LoadFrames(3, c.frames).Comment, c.comment) << c.name;
    // The same rule holds for version 2.2 COM frames.
    EXPECT_EQ(LoadFrames(2, FrameV22("COM", "\0engiTunNORM\0 1"s) + FrameV22("COM", "\0eng\0own"s))
                  .Comment,
              "own");
}

// The second argument says whether three language bytes follow the encoding byte. In "\x01engA\0",
// the bytes 41 00 are a single UTF-16 unit, so they decode to "A" and are not taken as a
// separator.
TEST(ID3v2Read, WithoutASeparatorNothingButTheEncodingAndLanguageIsRemoved) {
    // A frame's slot is padded with zero bytes, so only a full slot can lack a separator.
    EXPECT_EQ(ExtractDescribedText("\0engHi"s, true), "Hi");
    EXPECT_EQ(ExtractDescribedText("\x01"
                                   "eng\x41\0"s,
                                   true),
              "A");
    EXPECT_EQ(ExtractDescribedText("\0http"s, false), "http");
    // Empty content must give empty text without reading past the end.
    EXPECT_EQ(ExtractDescribedText("", true), "");
}

// Every case is run twice: once through DecodeText directly and once as a TIT2 frame loaded from a
// file. The two must agree.
TEST_F(ID3v2ReadTest, Utf16TextDropsMarksAndUnitsEndingInFFAndStopsAtZero) {
    struct UnitCase {
        const char* name;
        std::string content;
        std::string text;
    };
    // A character outside the Basic Multilingual Plane is two UTF-16 units, so it turns into two
    // question marks. A UTF-8 sequence cut off at the end becomes one question mark.
    const UnitCase cases[] = {
        {"hello with a mark", "\x01\xFF\xFE\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04"s,
         kHello},
        {"U+00FF and U+04FF dropped", "\x01"s + Utf16LeBytes(u"a\u00FFb\u04FFc"), "abc"},
        {"stops at a zero unit", "\x01"s + Utf16LeBytes(u"ab") + "\0\0"s + Utf16LeBytes(u"cd"),
         "ab"},
        {"outside the BMP gives two marks", "\x01"s + Utf16LeBytes(u"a\U0001F600b"), "a??b"},
        {"unmappable", "\x01"s + Utf16LeBytes(u"\u00E9t\u00E9"), "?t?"},
        {"spaces trimmed", "\x01"s + Utf16LeBytes(u"  x \t"), "x"},
        {"UTF-8 cut inside a character",
         "\x03"
         "ab\xD0"s,
         "ab?"},
        {"UTF-8 mark and U+00FF dropped",
         "\x03\xEF\xBB\xBF"
         "a\xC3\xBF"
         "b"s,
         "ab"},
        {"UTF-8 ends at a zero byte",
         "\x03"
         "ab\0cd"s,
         "ab"},
        {"UTF-8 outside the BMP", "\x03\xF0\x9F\x98\x80"s, "??"},
        {"single byte keeps inner zero", "\0 a\0b \0\0"s, "a\0b"s},
    };
    // The odd byte "c" that follows the last whole unit is ignored.
    EXPECT_EQ(DecodeText("\x01"s + Utf16LeBytes(u"ab") + "c"), "ab");  // a byte left over
    for (const UnitCase& c : cases) {
        EXPECT_EQ(DecodeText(c.content), c.text) << c.name;
        const TID3v2& tag = LoadFrames(3, FrameV23("TIT2", c.content));
        EXPECT_EQ(tag.Title, c.text) << c.name;
    }
}

// TrackText keeps the frame's text as written, while Track takes the leading number. "$10" is read
// as hex, giving 16. Values wrap to 16 bits: -1 gives 65535, and 70000 − 65536 = 4464. "3 / 12"
// and "A1" give 0. A leading "(n)" is dropped from the genre only when something follows it, and
// any space after it is kept.
TEST_F(ID3v2ReadTest, TrackYearAndGenreAreDerivedFromTheirText) {
    struct DerivedCase {
        std::string trck;
        std::uint16_t track;
        std::string tcon;
        std::string genre;
    };
    const DerivedCase cases[] = {
        {"3/12", 3, "(17)Rock", "Rock"},   {"07", 7, "(17)", "(17)"},
        {"3 / 12", 0, "(4)(9)Pop", "Pop"}, {"", 0, "Rock (live)", "Rock (live)"},
        {"A1", 0, "(17) Rock", " Rock"},   {"$10", 16, "17", "17"},
        {"-1", 65535, "Pop", "Pop"},       {"70000", 4464, "", ""},
    };
    for (const DerivedCase& c : cases) {
        const TID3v2& tag =
            LoadFrames(3, FrameV23("TRCK", Latin(c.trck)) + FrameV23("TCON", Latin(c.tcon)));
        EXPECT_EQ(tag.Track, c.track) << c.trck;
        EXPECT_EQ(tag.TrackText, c.trck) << c.trck;
        EXPECT_EQ(tag.Genre, c.genre) << c.tcon;
    }
    // TDRC gives its first four characters as the year, but a TYER frame wins even when TDRC comes
    // after it.
    EXPECT_EQ(LoadFrames(4, FrameV24("TDRC", Latin("2004-05-06"))).Year, "2004");
    EXPECT_EQ(LoadFrames(4, FrameV24("TYER", Latin("1999")) + FrameV24("TDRC", Latin("2004"))).Year,
              "1999");
}

// Within a walk, a later frame of the same kind replaces an earlier one. An empty or zero-size
// title falls back to the content group in TIT1. A frame whose encoding is unknown leaves the
// earlier value in place. A lower-case identifier stops the walk, so the TIT2 that follows it is
// never read.
TEST_F(ID3v2ReadTest, TheLastAcceptedFrameOfAKindWins) {
    struct OrderCase {
        const char* name;
        std::string frames;
        std::string title;
    };
    const OrderCase cases[] = {
        {"later wins", FrameV23("TIT2", Latin("one")) + FrameV23("TIT2", Latin("two")), "two"},
        {"empty later falls back to TIT1",
         FrameV23("TIT1", Latin("group")) + FrameV23("TIT2", Latin("one")) +
             FrameV23("TIT2", Latin("")),
         "group"},
        {"size 0 falls back to TIT1", FrameV23("TIT2", "") + FrameV23("TIT1", Latin("group")),
         "group"},
        {"UTF-8 after single byte", FrameV23("TIT2", Latin("one")) + FrameV23("TIT2", Utf8("two")),
         "two"},
        {"unknown encoding leaves the slot",
         FrameV23("TIT2", Latin("one")) + FrameV23("TIT2", "\x04two"), "one"},
        {"lower-case identifier ends the walk",
         FrameV23("TIT2", Latin("one")) + FrameV23("tIT2", Latin("x")) +
             FrameV23("TIT2", Latin("two")),
         "one"},
        {"other identifiers go nowhere",
         FrameV23("TXXX", Latin("x")) + FrameV23("TIT2", Latin("one")), "one"},
    };
    for (const OrderCase& c : cases)
        EXPECT_EQ(LoadFrames(3, c.frames).Title, c.title) << c.name;
}

// The next frame must still be found, so the walk steps by each frame's declared size, not by the
// 500 bytes it keeps.
TEST_F(ID3v2ReadTest, OnlyTheFirst500BytesOfAFrameAreKept) {
    const std::string long700(700, 'x');
    const TID3v2& tag =
        LoadFrames(3, FrameV23("TIT2", Latin(" " + long700)) + FrameV23("TPE1", Latin("next")));
    EXPECT_EQ(tag.Title, std::string(498, 'x'));  // 499 bytes of text, the leading space trimmed
    EXPECT_EQ(tag.Artist, "next");

    // After the encoding byte and a two-byte mark, 497 of the 500 bytes remain. That is 248 whole
    // units plus one leftover byte, and each "ж" is E6 in code page 1251.
    std::u16string long300(300, u'ж');
    const TID3v2& wide = LoadFrames(3, FrameV23("TIT2", Utf16(long300)));
    EXPECT_EQ(wide.Title, std::string(248, '\xE6'));
}

// In version 2.4 the size 300 is stored as 00 00 02 2C, seven bits per byte. Read as a plain
// 32-bit number, those bytes would give 556 and step past TIT2.
TEST_F(ID3v2ReadTest, VersionFourFrameSizesAreSynchsafe) {
    const std::string picture(300, 'p');
    const TID3v2& tag = LoadFrames(4, FrameV24("APIC", picture) + FrameV24("TIT2", Latin("after")));
    EXPECT_EQ(tag.Title, "after");
}

// In version 2.3 the extended header's big-endian size leaves out its own four bytes, so the 6 is
// followed by 6 more bytes. In version 2.4 its synchsafe size counts the whole header: four size
// bytes, a flag count of 1, and one flag byte.
TEST_F(ID3v2ReadTest, AnExtendedHeaderIsSteppedOver) {
    const std::string frames = FrameV23("TIT2", Latin("title"));
    const std::string v3 = TagWithSizeBytes(3, 0x40, Synchsafe32(10 + frames.size()),
                                            BigEndian32(6) + std::string(6, '\0') + frames);
    EXPECT_EQ(Load(v3 + Audio(50)).Title, "title");

    const std::string frames4 = FrameV24("TIT2", Latin("title4"));
    const std::string v4 = TagWithSizeBytes(4, 0x40, Synchsafe32(6 + frames4.size()),
                                            Synchsafe32(6) + "\x01\x00"s + frames4);
    EXPECT_EQ(Load(v4 + Audio(50)).Title, "title4");

    // Version 2 knows no extended header: its walk starts right after the header.
    EXPECT_EQ(Load(Tag(2, FrameV22("TT2", Latin("two")), 8, 0x40) + Audio(50)).Title, "two");
}

// TotalSize is the size field plus the 10 header bytes. 00 00 02 01 gives 2×128 + 1 + 10 = 267,
// and a footer adds 10 more. A tag that reaches past the end of a 260-byte file gets 0. Bytes with
// the top bit set are still combined seven bits apart, so 00 00 80 00 gives 128×128 + 10 = 16394,
// and such tags get InvalidSize.
TEST_F(ID3v2ReadTest, HeaderSizeFlagsAndVersionDecideWhetherFramesAreRead) {
    struct HeaderCase {
        const char* name;
        std::uint8_t version;
        std::uint8_t flags;
        std::string sizeBytes;
        std::size_t fileSize;
        std::int32_t totalSize;
        bool framesRead;
        TagProblem problem;
    };
    constexpr TagProblem kFine = TagProblem::None;
    const HeaderCase cases[] = {
        {"plain", 3, 0, "\x00\x00\x02\x01"s, 300, 267, true, kFine},
        {"footer", 3, 0x10, "\x00\x00\x02\x01"s, 300, 277, true, kFine},
        {"past the end of the file", 3, 0, "\x00\x00\x02\x01"s, 260, 0, false, kFine},
        {"version 5", 5, 0, "\x00\x00\x02\x01"s, 300, 267, false, kFine},
        {"version 1", 1, 0, "\x00\x00\x02\x01"s, 300, 267, false, kFine},
        {"version 0", 0, 0, "\x00\x00\x02\x01"s, 300, 267, false, kFine},
        // The bounds of such a tag are unknown: nothing in it may be written over.
        {"a size byte with its top bit set", 3, 0, "\x00\x00\x00\x80"s, 300, 138, false,
         TagProblem::InvalidSize},
        {"top bit set, 352 bytes", 4, 0, "\x00\x00\x80\x00"s, 20000, 16394, false,
         TagProblem::InvalidSize},
        {"top bit set, past the file", 3, 0, "\x80\x00\x00\x00"s, 300, 0, false,
         TagProblem::InvalidSize},
        {"top bit set, unknown version", 5, 0, "\x00\x00\x00\x80"s, 300, 138, false,
         TagProblem::InvalidSize},
    };
    for (const HeaderCase& c : cases) {
        const std::string body = FrameV23("TIT2", Latin("t"));
        std::string file = TagWithSizeBytes(c.version, c.flags, c.sizeBytes, body);
        // The audio fills the file up to the case's fileSize, which decides whether the tag fits
        // inside the file.
        file += Audio(c.fileSize - file.size());
        const TID3v2& tag = Load(file);
        EXPECT_TRUE(loaded_) << c.name;
        EXPECT_TRUE(tag.Exists) << c.name;
        EXPECT_EQ(tag.Version, c.version) << c.name;
        EXPECT_EQ(tag.TotalSize, c.totalSize) << c.name;
        EXPECT_EQ(tag.Title, c.framesRead ? "t" : "") << c.name;
        EXPECT_EQ(tag.Problem, c.problem) << c.name;
    }
}

// "я" is FF in code page 1251: a title ending in it, or with it before a small letter, needs
// unsynchronisation, and its zero bytes must not end up in the text.
TEST_F(ID3v2ReadTest, UnsynchronisationIsUndoneBeforeTheTextIsRead) {
    // Each test string is converted once, so its bytes are the same wherever it is used below.
    const std::string ya = Utf8ToCp1251("Моя я");           // ... FF 20 FF
    const std::string yaSmall = Utf8ToCp1251("Маяк ёлка");  // FF before a small letter
    // This guards the case itself: if Unsynchronised changed nothing, the test would prove
    // nothing.
    ASSERT_NE(Unsynchronised(Latin(yaSmall)), Latin(yaSmall));

    // Versions 2 and 3: the whole tag, and the frame sizes count resynchronised bytes.
    for (std::uint8_t version : {2, 3}) {
        // The frames are built first and then unsynchronised as a whole, so their sizes count the
        // bytes as they are before unsynchronisation. Flag 0x80 on the tag tells the reader to
        // undo it.
        const std::string frames = Frame(version, version == 2 ? "TT2" : "TIT2", Latin(yaSmall)) +
                                   Frame(version, version == 2 ? "TP1" : "TPE1", Latin(ya)) +
                                   Frame(version, version == 2 ? "TAL" : "TALB", Latin("after"));
        const TID3v2& tag = Load(Tag(version, Unsynchronised(frames), 10, 0x80) + Audio(100));
        EXPECT_EQ(tag.Title, yaSmall) << int(version);
        EXPECT_EQ(tag.Artist, ya) << int(version);
        EXPECT_EQ(tag.Album, "after") << int(version);
    }
    // Version 3 with an extended header: it is unsynchronised too.
    const std::string extended = BigEndian32(6) + "\xFF\0\0\0\0\0"s;
    const std::string body = Unsynchronised(extended + FrameV23("TIT2", Latin(yaSmall)));
    EXPECT_EQ(Load(TagWithSizeBytes(3, 0xC0, Synchsafe32(body.size()), body) + Audio(50)).Title,
              yaSmall);

    // Version 4: each frame, by its own flag or the tag's; sizes count the stored bytes.
    const std::string stored = Unsynchronised(Latin(yaSmall));
    // In version 2.4, frame flag 0x02 marks a single frame. The TPE1 after it shows that the
    // stored size, which counts the added zeros, is the step the walk takes.
    const std::string byFrame = FrameV24("TIT2", stored, 0x02) + FrameV24("TPE1", Latin("next"));
    EXPECT_EQ(LoadFrames(4, byFrame).Title, yaSmall);
    EXPECT_EQ(tag_.Artist, "next");
    const std::string byTag = FrameV24("TIT2", stored) + FrameV24("TPE1", Latin("next"));
    EXPECT_EQ(Load(Tag(4, byTag, 10, 0x80) + Audio(50)).Title, yaSmall);
    // Without either flag the bytes are taken as stored.
    EXPECT_EQ(LoadFrames(4, FrameV24("TIT2", stored)).Title, TrimmedCopy(stored));
}

// The bytes a flag adds come first, in the order of the flags; then the content, compressed
// or not.
TEST_F(ID3v2ReadTest, FrameFormatFlagsAreHonoured) {
    // title is the full frame content, with its encoding byte, while text is the decoded value
    // expected. Version 2.3 frame flags are 0x80 compressed (a four-byte big-endian inflated size
    // first), 0x40 encrypted and 0x20 grouped. Version 2.4 frame flags are 0x40 grouped, 0x08
    // compressed, 0x04 encrypted, 0x02 unsynchronised and 0x01 data length.
    const std::string title = Latin(Utf8ToCp1251("Заголовок"));
    const std::string text = Utf8ToCp1251("Заголовок");
    const std::string packed = Deflated(title);
    const std::string inflatedSize = BigEndian32(static_cast<std::uint32_t>(title.size()));
    const std::string dataLength = Synchsafe32(static_cast<std::uint32_t>(title.size()));
    struct FlagCase {
        const char* name;
        std::uint8_t version;
        std::uint8_t flags;
        std::string content;  // as stored after the frame header
        std::string title;
        TagProblem problem;
    };
    constexpr TagProblem kFine = TagProblem::None;
    const FlagCase cases[] = {
        {"3: compressed", 3, 0x80, inflatedSize + packed, text, kFine},
        {"3: grouped", 3, 0x20, "\x07"s + title, text, kFine},
        {"3: compressed and grouped", 3, 0xA0, inflatedSize + "\x07"s + packed, text, kFine},
        {"3: encrypted", 3, 0x40, "\x01"s + title, "", TagProblem::EncryptedFrame},
        {"3: compressed, not zlib", 3, 0x80, inflatedSize + title, "",
         TagProblem::UnreadableCompressed},
        {"3: compressed, cut short", 3, 0x80, inflatedSize + packed.substr(0, 8), "",
         TagProblem::UnreadableCompressed},
        {"4: data length indicator", 4, 0x01, dataLength + title, text, kFine},
        {"4: grouped, with a length", 4, 0x41, "\x07"s + dataLength + title, text, kFine},
        {"4: compressed, with a length", 4, 0x09, dataLength + packed, text, kFine},
        {"4: compressed and unsynchronised", 4, 0x0B, dataLength + Unsynchronised(packed), text,
         kFine},
        {"4: unsynchronised, with a length", 4, 0x03,
         dataLength + Unsynchronised(Latin(Utf8ToCp1251("я"))), "\xFF", kFine},
        {"4: encrypted", 4, 0x05, "\x01"s + dataLength + title, "", TagProblem::EncryptedFrame},
        {"4: compressed, not zlib", 4, 0x09, dataLength + title, "",
         TagProblem::UnreadableCompressed},
        {"4: bit 0x80 means nothing: dropped", 4, 0x80, title, "", kFine},
        {"4: shorter than its added bytes", 4, 0x01, "\0\0"s, "", kFine},
    };
    for (const FlagCase& c : cases) {
        const std::string frame = c.version == 3 ? FrameV23("TIT2", c.content, c.flags)
                                                 : FrameV24("TIT2", c.content, c.flags);
        // The TPE1 after each frame shows that the walk goes on whatever became of the flagged
        // frame.
        const TID3v2& tag = LoadFrames(c.version, frame + Frame(c.version, "TPE1", Latin("next")));
        EXPECT_EQ(tag.Title, c.title) << c.name;
        EXPECT_EQ(tag.Artist, "next") << c.name;
        EXPECT_EQ(tag.Problem, c.problem) << c.name;
    }
    // Frames of other kinds are never looked into.
    EXPECT_EQ(LoadFrames(3, FrameV23("APIC", "\x01xx"s, 0x40) + FrameV23("TIT2", title)).Title,
              text);
    EXPECT_EQ(tag_.Problem, TagProblem::None);
}

TEST_F(ID3v2ReadTest, OnlyTheInflatedBytesAFrameKeepsAreInflated) {
    // A million bytes deflate to under 5000. Only the 500 kept bytes need inflating, one encoding
    // byte and 499 letters, and no problem may be reported.
    const std::string huge = Latin(std::string(1'000'000, 'x'));
    const std::string packed = Deflated(huge);
    ASSERT_LT(packed.size(), 5000u);
    const std::string frame =
        FrameV24("TIT2", Synchsafe32(static_cast<std::uint32_t>(huge.size())) + packed, 0x09);
    EXPECT_EQ(LoadFrames(4, frame).Title, std::string(499, 'x'));
    EXPECT_EQ(tag_.Problem, TagProblem::None);
}

TEST_F(ID3v2ReadTest, DamagedFramesEndTheWalkQuietly) {
    const std::string title = FrameV23("TIT2", Latin("kept"));
    // A size that points far past the file: 500 bytes are read, then the walk ends.
    const std::string huge = "TPE1\xFF\xFF\xFF\xF6\0\0\0"s + "artist";
    EXPECT_EQ(LoadFrames(3, title + huge + FrameV23("TALB", Latin("lost"))).Album, "");
    EXPECT_EQ(tag_.Title, "kept");
    EXPECT_TRUE(tag_.Artist.starts_with("artistTALB")) << tag_.Artist;

    // The file ends inside a frame's content, then inside a frame header.
    const std::string cutFrame = title + "TPE1" + BigEndian32(100) + "\0\0\0short"s;
    EXPECT_EQ(Load(TagWithSizeBytes(3, 0, Synchsafe32(cutFrame.size()), cutFrame)).Artist, "short");
    const std::string cutHeader = title + "TPE";
    EXPECT_EQ(Load(TagWithSizeBytes(3, 0, Synchsafe32(cutHeader.size()), cutHeader)).Title, "kept");
}

TEST_F(ID3v2ReadTest, FilesWithoutATagOrTooShortLoadEmpty) {
    // A file without a tag loads successfully, but with no tag.
    EXPECT_TRUE(Load("no tag here at all").Exists == false);
    EXPECT_TRUE(loaded_);
    ExpectAllTextsEmpty(tag_);

    tag_.SetTitle("stale");
    // This header is two bytes short of ten, so Load fails. The stale title set just before must
    // still be cleared.
    Load("ID3\x03\0\0\0\0");
    EXPECT_FALSE(loaded_);
    EXPECT_FALSE(tag_.Exists);
    ExpectAllTextsEmpty(tag_);

    tag_.SetTitle("stale");
    // A missing file also fails and clears the fields.
    EXPECT_FALSE(tag_.Load(dir_ / "missing.mp3"));
    ExpectAllTextsEmpty(tag_);
}

TEST_F(ID3v2ReadTest, SettersTrimBothEnds) {
    // Tabs, carriage returns and line feeds are trimmed along with spaces.
    tag_.SetTitle(" \t" + kHello + "\r\n");
    tag_.SetLanguage("  rus ");
    EXPECT_EQ(tag_.Title, kHello);
    EXPECT_EQ(tag_.Language, "rus");
}

TEST_F(ID3v2ReadTest, AForeignLockMakesLoadFail) {
    const fs::path path = dir_ / "locked.mp3";
    WriteBytes(path, Tag(3, FrameV23("TIT2", Latin("t"))) + Audio(20));
    // The lock is held while Load runs, so Load must fail instead of reading the file.
    ForeignLock lock(path);
    ASSERT_TRUE(lock.Held());
    EXPECT_FALSE(tag_.Load(path));
}

}  // namespace
}  // namespace kavrena
