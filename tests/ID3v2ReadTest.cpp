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

class ID3v2ReadTest : public ::testing::Test {
  protected:
    const TID3v2& Load(const std::string& bytes) {
        const fs::path path = dir_ / "song.mp3";
        WriteBytes(path, bytes);
        loaded_ = tag_.Load(path);
        return tag_;
    }
    // A tag of the given version holding the frames, then some audio.
    const TID3v2& LoadFrames(std::uint8_t version, const std::string& frames,
                             std::size_t padding = 16) {
        return Load(Tag(version, frames, padding) + Audio(200));
    }
    std::string Frame(std::uint8_t version, std::string_view id, std::string_view content) {
        if (version == 2) return FrameV22(id, content);
        return version == 3 ? FrameV23(id, content) : FrameV24(id, content);
    }
    TempDir dir_;
    TID3v2 tag_;
    bool loaded_ = false;
};

void ExpectAllTextsEmpty(const TID3v2& tag) {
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
    const std::string encodings[] = {
        Latin(text),
        Utf16(u"Дом"),
        Utf16(u"Дом", false),
        Utf16BigEndianMarked(u"Дом"),
        Utf16BigEndian(u"Дом"),
        Utf8("Дом"),
    };
    for (std::uint8_t version : {2, 3, 4}) {
        const auto& ids = version == 2 ? FrameIdTableV22 : FrameIdTable;
        for (const FieldCase& c : kFieldsBySlot) {
            for (const std::string& content : encodings) {
                const TID3v2& tag = LoadFrames(version, Frame(version, ids[c.slot], content));
                ASSERT_TRUE(loaded_);
                const std::string expected =
                    c.slot == kRecordingTimeSlot ? text.substr(0, 3) : text;
                EXPECT_EQ(c.field(tag), expected) << "version " << int(version) << ' '
                                                  << ids[c.slot] << " encoding " << int(content[0]);
            }
        }
    }
}

TEST_F(ID3v2ReadTest, CommentAndLinkSkipTheirDescriptionInEveryEncoding) {
    struct DescribedCase {
        const char* name;
        std::string comm;
        std::string wxxx;
        std::string comment;
        std::string link;
    };
    const DescribedCase cases[] = {
        {"single byte, empty description", "\0eng\0Hi"s, "\0\0http://a"s, "Hi", "http://a"},
        {"single byte, description", "\0rusabout\0"s + kHello, "\0home\0http://b"s, kHello,
         "http://b"},
        {"UTF-16, marks on both",
         "\x01"
         "eng\xFF\xFE\0\0\xFF\xFE"s +
             Utf16LeBytes(u"Привет"),
         "\x01\xFF\xFE"
         "d\0\0\0\xFF\xFE"s +
             Utf16LeBytes(u"http://c"),
         kHello, "http://c"},
        {"UTF-16, no marks",
         "\x01"
         "eng\0\0"s +
             Utf16LeBytes(u"Hi"),
         "\x01\0\0"s + Utf16LeBytes(u"x"), "Hi", "x"},
        {"UTF-16, description ending in A",
         "\x01"
         "eng\xFF\xFE\x41\0\0\0\xFF\xFE"s +
             Utf16LeBytes(u"Hi"),
         "\x01\xFF\xFE\x41\0\0\0"s + Utf16LeBytes(u"y"), "Hi", "y"},
        {"UTF-16, big-endian text after a little-endian description",
         "\x01"
         "eng\xFF\xFE\0\0"s +
             "\xFE\xFF" + Utf16BeBytes(u"Привет"),
         "\x01\0\0"s + "\xFE\xFF" + Utf16BeBytes(u"z"), kHello, "z"},
        {"UTF-16BE",
         "\x02"
         "eng\0\x41\0\0"s +
             Utf16BeBytes(u"Привет"),
         "\x02\0\0"s + Utf16BeBytes(u"w"), kHello, "w"},
        {"UTF-8",
         "\x03"
         "eng"
         "\xD0\x94\0"s +
             "Привет",
         "\x03"
         "\xD0\x94\0"s +
             "v",
         kHello, "v"},
    };
    for (std::uint8_t version : {3, 4}) {
        for (const DescribedCase& c : cases) {
            const TID3v2& tag = LoadFrames(
                version, Frame(version, "COMM", c.comm) + Frame(version, "WXXX", c.wxxx));
            EXPECT_EQ(tag.Comment, c.comment) << c.name;
            EXPECT_EQ(tag.Link, c.link) << c.name;
        }
    }
}

TEST(ID3v2Read, WithoutASeparatorNothingButTheEncodingAndLanguageIsRemoved) {
    // A frame's slot is padded with zero bytes, so only a full slot can lack a separator.
    EXPECT_EQ(ExtractDescribedText("\0engHi"s, true), "Hi");
    EXPECT_EQ(ExtractDescribedText("\x01"
                                   "eng\x41\0"s,
                                   true),
              "A");
    EXPECT_EQ(ExtractDescribedText("\0http"s, false), "http");
    EXPECT_EQ(ExtractDescribedText("", true), "");
}

TEST_F(ID3v2ReadTest, Utf16TextDropsMarksAndUnitsEndingInFFAndStopsAtZero) {
    struct UnitCase {
        const char* name;
        std::string content;
        std::string text;
    };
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
    EXPECT_EQ(DecodeText("\x01"s + Utf16LeBytes(u"ab") + "c"), "ab");  // a byte left over
    for (const UnitCase& c : cases) {
        EXPECT_EQ(DecodeText(c.content), c.text) << c.name;
        const TID3v2& tag = LoadFrames(3, FrameV23("TIT2", c.content));
        EXPECT_EQ(tag.Title, c.text) << c.name;
    }
}

TEST_F(ID3v2ReadTest, TrackYearAndGenreAreDerivedFromTheirText) {
    struct DerivedCase {
        std::string trck;
        std::uint16_t track;
        std::string tcon;
        std::string genre;
    };
    const DerivedCase cases[] = {
        {"3/12", 3, "(17)Rock", "Rock"},   {"07", 7, "(17)", ""},
        {"3 / 12", 0, "(4)(9)Pop", "Pop"}, {"", 0, "Rock (live)", ""},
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
    EXPECT_EQ(LoadFrames(4, FrameV24("TDRC", Latin("2004-05-06"))).Year, "2004");
    EXPECT_EQ(LoadFrames(4, FrameV24("TYER", Latin("1999")) + FrameV24("TDRC", Latin("2004"))).Year,
              "1999");
}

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
        {"compressed frame dropped",
         FrameV23("TIT2", Latin("one")) + FrameV23("TIT2", Latin("two"), 0x80), "one"},
        {"encrypted frame read as plain", FrameV23("TIT2", Latin("two"), 0x40), "two"},
        {"grouped frame read as plain", FrameV23("TIT2", Latin("two"), 0x20), "two"},
        {"lower-case identifier ends the walk",
         FrameV23("TIT2", Latin("one")) + FrameV23("tIT2", Latin("x")) +
             FrameV23("TIT2", Latin("two")),
         "one"},
        {"other identifiers go nowhere",
         FrameV23("TXXX", Latin("x")) + FrameV23("TIT2", Latin("one")), "one"},
    };
    for (const OrderCase& c : cases)
        EXPECT_EQ(LoadFrames(3, c.frames).Title, c.title) << c.name;
    EXPECT_EQ(LoadFrames(4, FrameV24("TIT2", Latin("two"), 0x08)).Title, "two");
}

TEST_F(ID3v2ReadTest, OnlyTheFirst500BytesOfAFrameAreKept) {
    const std::string long700(700, 'x');
    const TID3v2& tag =
        LoadFrames(3, FrameV23("TIT2", Latin(" " + long700)) + FrameV23("TPE1", Latin("next")));
    EXPECT_EQ(tag.Title, std::string(498, 'x'));  // 499 bytes of text, the leading space trimmed
    EXPECT_EQ(tag.Artist, "next");

    std::u16string long300(300, u'ж');
    const TID3v2& wide = LoadFrames(3, FrameV23("TIT2", Utf16(long300)));
    EXPECT_EQ(wide.Title, std::string(248, '\xE6'));
}

TEST_F(ID3v2ReadTest, VersionFourFrameSizesAreSynchsafe) {
    const std::string picture(300, 'p');
    const TID3v2& tag = LoadFrames(4, FrameV24("APIC", picture) + FrameV24("TIT2", Latin("after")));
    EXPECT_EQ(tag.Title, "after");
}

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

TEST_F(ID3v2ReadTest, HeaderSizeFlagsAndVersionDecideWhetherFramesAreRead) {
    struct HeaderCase {
        const char* name;
        std::uint8_t version;
        std::uint8_t flags;
        std::string sizeBytes;
        std::size_t fileSize;
        std::int32_t totalSize;
        bool framesRead;
    };
    const HeaderCase cases[] = {
        {"plain", 3, 0, "\x00\x00\x02\x01"s, 300, 267, true},
        {"footer", 3, 0x10, "\x00\x00\x02\x01"s, 300, 277, true},
        {"size bytes taken whole", 3, 0, "\x00\x00\x00\x80"s, 300, 138, true},
        {"past the end of the file", 3, 0, "\x00\x00\x02\x01"s, 260, 0, false},
        {"version 5", 5, 0, "\x00\x00\x02\x01"s, 300, 267, false},
        {"version 1", 1, 0, "\x00\x00\x02\x01"s, 300, 267, false},
        {"version 0", 0, 0, "\x00\x00\x02\x01"s, 300, 267, false},
    };
    for (const HeaderCase& c : cases) {
        const std::string body = FrameV23("TIT2", Latin("t"));
        std::string file = TagWithSizeBytes(c.version, c.flags, c.sizeBytes, body);
        file += Audio(c.fileSize - file.size());
        const TID3v2& tag = Load(file);
        EXPECT_TRUE(loaded_) << c.name;
        EXPECT_TRUE(tag.Exists) << c.name;
        EXPECT_EQ(tag.Version, c.version) << c.name;
        EXPECT_EQ(tag.TotalSize, c.totalSize) << c.name;
        EXPECT_EQ(tag.Title, c.framesRead ? "t" : "") << c.name;
    }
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
    EXPECT_TRUE(Load("no tag here at all").Exists == false);
    EXPECT_TRUE(loaded_);
    ExpectAllTextsEmpty(tag_);

    tag_.SetTitle("stale");
    Load("ID3\x03\0\0\0\0");
    EXPECT_FALSE(loaded_);
    EXPECT_FALSE(tag_.Exists);
    ExpectAllTextsEmpty(tag_);

    tag_.SetTitle("stale");
    EXPECT_FALSE(tag_.Load(dir_ / "missing.mp3"));
    ExpectAllTextsEmpty(tag_);
}

TEST_F(ID3v2ReadTest, SettersTrimBothEnds) {
    tag_.SetTitle(" \t" + kHello + "\r\n");
    tag_.SetLanguage("  rus ");
    EXPECT_EQ(tag_.Title, kHello);
    EXPECT_EQ(tag_.Language, "rus");
}

TEST_F(ID3v2ReadTest, AForeignLockMakesLoadFail) {
    const fs::path path = dir_ / "locked.mp3";
    WriteBytes(path, Tag(3, FrameV23("TIT2", Latin("t"))) + Audio(20));
    ForeignLock lock(path);
    ASSERT_TRUE(lock.Held());
    EXPECT_FALSE(tag_.Load(path));
}

}  // namespace
}  // namespace kavrena
