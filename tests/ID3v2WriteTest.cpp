/*
 * Checks how TID3v2::Store writes a tag into an audio file by comparing the whole file, byte for
 * byte, with what the TagBuilder helpers produce. The tags written here are version 3 with
 * single-byte frames. A new tag goes over the old one when there is room; otherwise the file is
 * rebuilt with a tag padded to 4096 bytes. A failing store must leave the file and its directory
 * as they were, and a rebuild must keep permission bits, symbolic links and unrelated files. The
 * last test calls PrepareHeader directly on a TagInfo.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "ID3v2/ID3v2.h"
#include "TagBuilder.h"
#include "TestFiles.h"
#include "platform/CodePage.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace kavrena::test;

// Audio that follows the tag in the test files; each comparison checks that it comes out unchanged
// after the new tag.
const std::string kAudio = Audio(700);

// What the writer must produce: a version 3 tag with single-byte frames in slot order.
std::string WrittenTag(const std::vector<std::pair<std::string, std::string>>& frames,
                       std::size_t fullLength) {
    std::string body;
    for (const auto& [id, text] : frames)
        body += FrameV23(id, Latin(text));
    // The header takes 10 bytes and whatever fullLength leaves after it and the frames is padding;
    // if the frames alone pass fullLength there is none. For TIT2 "abc" and 4096, the frame is 14
    // bytes and the padding is 4096 - 14 - 10 = 4072.
    const std::size_t padding = fullLength > body.size() + 10 ? fullLength - body.size() - 10 : 0;
    return Tag(3, body, padding);
}

class ID3v2WriteTest : public ::testing::Test {
  protected:
    // Creates the test file in the fixture's temporary directory from the given bytes and returns
    // its path.
    fs::path Make(const std::string& bytes, const char* name = "song.mp3") {
        const fs::path path = dir_ / name;
        WriteBytes(path, bytes);
        return path;
    }
    // Only the title set: the smallest tag with a frame.
    TID3v2 Titled(std::string_view title) {
        TID3v2 tag;
        tag.SetTitle(title);
        return tag;
    }
    // Looks only in the file's own directory for anything a store left behind.
    bool NoTemporaryLeft(const fs::path& path) { return !LeftoverIn(path.parent_path()); }
    TempDir dir_;
};

TEST_F(ID3v2WriteTest, AFrameIsItsIdSizeFlagsEncodingAndText) {
    const auto path = Make(kAudio);
    ASSERT_TRUE(Titled("abc").Store(path));
    const std::string file = ReadBytes(path);
    // The frame starts right after the 10-byte header: the id, a 4-byte size of 4 (the encoding
    // byte plus three characters), two flag bytes, encoding 0, then the text with no terminator.
    EXPECT_EQ(file.substr(10, 14), "TIT2\0\0\0\x04\0\0\0abc"s);
    // The size field holds 7 bits per byte: 0x1F * 128 + 0x76 = 4086, which is the tag's 4096
    // bytes less its 10-byte header.
    EXPECT_EQ(file.substr(6, 4), "\x00\x00\x1F\x76"s);  // 4096 in all
}

struct PlacementCase {
    const char* name;
    std::string oldTag;  // what stands in front of the audio
    // Total length the new tag must have, with header and padding included.
    std::size_t newTagLength;
};

TEST_F(ID3v2WriteTest, TheTagGoesOverTheOldOneWhenItFitsElseTheFileIsRebuilt) {
    const std::string frame = FrameV23("TIT2", Latin("old title"));
    const std::string fits = Tag(3, frame, 1000);
    const std::string exactFit = Tag(3, FrameV23("TPE1", Latin("xyz")));  // the room "abc" needs
    const std::string version2 = Tag(2, FrameV22("TT2", Latin("t")), 300);
    const std::string version5 = Tag(5, "", 100);
    // A version 4 tag whose flags 0x10 announce a footer, followed by a 10-byte footer; the new
    // tag must also take over the footer's bytes, as padding, with its flags cleared.
    const std::string footer =
        Tag(4, FrameV24("TIT2", Latin("t")), 100, 0x10) + "3DI\x04\0\x10"s + "\0\0\0\0"s;
    // The "abc" tag needs 24 bytes, and "xyz" leaves exactly that. "xy" is one byte short and
    // forces a rebuild. Old tags over 4096 bytes are rebuilt down to 4096, and version 2 and 5
    // tags are written over at their own size.
    const PlacementCase cases[] = {
        {"no tag", "", 4096},
        {"fits", fits, fits.size()},
        {"exact fit", exactFit, 10 + 11 + 3},
        {"one byte short", Tag(3, FrameV23("TPE1", Latin("xy"))), 4096},
        {"old tag of 5000 bytes", Tag(3, frame, 5000 - 10 - frame.size()), 4096},
        {"old tag of exactly 4096", Tag(3, frame, 4096 - 10 - frame.size()), 4096},
        {"version 2 tag", version2, version2.size()},
        {"version 5 tag", version5, version5.size()},
        {"footer written over with flags 0", footer, footer.size()},
    };
    // The expected length tells the routes apart: the old tag's own size means it was written
    // over, and 4096 means the file was rebuilt.
    for (const PlacementCase& c : cases) {
        const auto path = Make(c.oldTag + kAudio);
        ASSERT_TRUE(Titled("abc").Store(path)) << c.name;
        const std::string file = ReadBytes(path);
        EXPECT_EQ(file, WrittenTag({{"TIT2", "abc"}}, c.newTagLength) + kAudio) << c.name;
        EXPECT_TRUE(NoTemporaryLeft(path)) << c.name;
    }
}

TEST_F(ID3v2WriteTest, ATagDeclaredLongerThanItsFileKeepsEveryOldByteBehindTheNewTag) {
    // The header claims 5000 bytes of padding, but the file ends after 400; the store must not
    // count the missing bytes as tag, so all 400 old bytes stay behind the new tag.
    const std::string old = Tag(3, FrameV23("TIT2", Latin("t")), 5000).substr(0, 400);
    const auto path = Make(old);
    ASSERT_TRUE(Titled("abc").Store(path));
    EXPECT_EQ(ReadBytes(path), WrittenTag({{"TIT2", "abc"}}, 4096) + old);
}

TEST_F(ID3v2WriteTest, AFileThatIsOnlyATagBecomesTheNewTagAlone) {
    // A 5000-byte tag with nothing after it is rebuilt down to 4096 bytes, with nothing following.
    const auto path = Make(Tag(3, FrameV23("TIT2", Latin("t")), 5000));
    ASSERT_TRUE(Titled("abc").Store(path));
    EXPECT_EQ(ReadBytes(path), WrittenTag({{"TIT2", "abc"}}, 4096));
}

TEST_F(ID3v2WriteTest, EveryFieldHasItsFrameInSlotOrderAndEmptyFieldsHaveNone) {
    const auto path = Make(kAudio);
    TID3v2 tag;
    tag.SetTitle("Title");
    // The artist is code page 1251 text and is written byte for byte in the single-byte encoding.
    tag.SetArtist(Utf8ToCp1251("Артист"));
    tag.SetAlbum("Album");
    // Track is a number and is written as its decimal text.
    tag.Track = 12;
    tag.Year = "1999";
    tag.Genre = "Rock";
    tag.SetComment("Comment");
    tag.SetComposer("Composer");
    tag.SetEncoder("Encoder");
    tag.SetCopyrightText("(c)");
    // Goes into its own TLAN frame; the COMM frame still carries the language eng.
    tag.SetLanguage("rus");
    tag.Link = "http://x";
    tag.TrackText = "12/14";    // never written
    tag.AudioSizeText = "999";  // never written
    ASSERT_TRUE(tag.Store(path));
    // COMM holds the language, then an empty description ended by a zero byte, then the text; WXXX
    // likewise has an empty description before the link.
    EXPECT_EQ(ReadBytes(path), WrittenTag({{"TIT2", "Title"},
                                           {"TPE1", Utf8ToCp1251("Артист")},
                                           {"TALB", "Album"},
                                           {"TRCK", "12"},
                                           {"TYER", "1999"},
                                           {"TCON", "Rock"},
                                           {"COMM", "eng\0Comment"s},
                                           {"TCOM", "Composer"},
                                           {"TENC", "Encoder"},
                                           {"TCOP", "(c)"},
                                           {"TLAN", "rus"},
                                           {"WXXX", "\0http://x"s}},
                                          4096) +
                                   kAudio);

    TID3v2 empty;
    // The old tag is 10 + 12 + 200 = 222 bytes, the same as 10 + 11 + 1 + 200, so the empty tag
    // goes over it as header plus padding instead of removing it.
    const auto other = Make(Tag(3, FrameV23("TIT2", Latin("t")), 200) + kAudio, "other.mp3");
    ASSERT_TRUE(empty.Store(other));
    EXPECT_EQ(ReadBytes(other), WrittenTag({}, 10 + 11 + 1 + 200) + kAudio);
    // This file already holds a 4096-byte tag, which keeps that length, now with no frames.
    ASSERT_TRUE(empty.Store(path));
    EXPECT_EQ(ReadBytes(path), WrittenTag({}, 4096) + kAudio);
}

TEST_F(ID3v2WriteTest, ATagOf4096BytesOrMoreGetsNoPadding) {
    const auto path = Make(kAudio);
    TID3v2 tag;
    tag.SetTitle(std::string(3000, 't'));
    tag.SetArtist(std::string(2000, 'a'));
    ASSERT_TRUE(tag.Store(path));
    // The frames of 3011 and 2011 bytes plus the header make 5032, past 4096, so no padding is
    // added; a fullLength of 0 likewise gives none.
    const std::string expected =
        WrittenTag({{"TIT2", std::string(3000, 't')}, {"TPE1", std::string(2000, 'a')}}, 0);
    EXPECT_EQ(expected.size(), 10u + 3011 + 2011);
    EXPECT_EQ(ReadBytes(path), expected + kAudio);
}

TEST_F(ID3v2WriteTest, TheReaderGetsBackWhatWasWritten) {
    // A version 4 tag with a UTF-8 title, a track with a total, a UTF-16 comment with an empty
    // description, a numbered genre and a 900-byte APIC frame.
    const auto path =
        Make(Tag(4,
                 FrameV24("TIT2", Utf8("Дом")) + FrameV24("TRCK", Latin("3/12")) +
                     FrameV24("COMM",
                              "\x01"
                              "eng\xFF\xFE\0\0\xFF\xFE"s +
                                  Utf16LeBytes(u"Мир")) +
                     FrameV24("TCON", Latin("(17)Rock")) + FrameV24("APIC", std::string(900, 'p')),
                 50) +
             kAudio);
    TID3v2 tag;
    ASSERT_TRUE(tag.Load(path));
    ASSERT_TRUE(tag.Store(path));
    TID3v2 again;
    ASSERT_TRUE(again.Load(path));
    // Read back, text comes as code page 1251 and the genre number is gone. Only the track number
    // survives, because TRCK is written from Track.
    EXPECT_EQ(again.Version, 3);
    EXPECT_EQ(again.Title, Utf8ToCp1251("Дом"));
    EXPECT_EQ(again.Track, 3);
    EXPECT_EQ(again.TrackText, "3");
    EXPECT_EQ(again.Comment, Utf8ToCp1251("Мир"));
    EXPECT_EQ(again.Genre, "Rock");
    const std::string file = ReadBytes(path);
    // Whatever the old tag held, the audio must still end the file.
    EXPECT_EQ(file.substr(file.size() - kAudio.size()), kAudio);
}

TEST_F(ID3v2WriteTest, AMissingOrTooShortFileIsNotCreatedNorChanged) {
    const fs::path missing = dir_ / "missing.mp3";
    // Store does not create the file it was given.
    EXPECT_FALSE(Titled("abc").Store(missing));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(NoTemporaryLeft(missing));

    // A header cut short at 9 bytes, 9 bytes with no tag, and an empty file: each is refused and
    // left as it was.
    for (const std::string& bytes : {"ID3\x03\0\0\0\0\0"s, "123456789"s, ""s}) {
        const auto path = Make(bytes);
        EXPECT_FALSE(Titled("abc").Store(path)) << bytes.size();
        EXPECT_EQ(ReadBytes(path), bytes);
        EXPECT_TRUE(NoTemporaryLeft(path));
    }
}

TEST_F(ID3v2WriteTest, AReadOnlyOrLockedFileIsLeftAsItWas) {
    const std::string inPlace = Tag(3, FrameV23("TIT2", Latin("t")), 300) + kAudio;
    // One file whose tag has room and one that needs a rebuild, so both routes are tried.
    for (const std::string& original : {inPlace, kAudio}) {
        const auto path = Make(original);
        // Read-only for owner and group; write permission is added back after the checks, so the
        // same file serves the lock test.
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
        EXPECT_FALSE(Titled("abc").Store(path));
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_TRUE(NoTemporaryLeft(path));
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);

        // With the file locked by another holder, the store must fail and leave the bytes as they
        // were.
        ForeignLock lock(path);
        ASSERT_TRUE(lock.Held());
        EXPECT_FALSE(Titled("abc").Store(path));
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_TRUE(NoTemporaryLeft(path));
    }
}

// The rebuild takes hidden names of its own: a user's "song.mp3~", whatever it is, stays.
TEST_F(ID3v2WriteTest, AFileNamedLikeTheOldTemporaryFileIsNeverTouched) {
    if (!test::OnPosix()) GTEST_SKIP() << "symbolic links need a privilege on Windows";
    const fs::path temporary = dir_ / "song.mp3~";
    const auto bystander = Make("keep me", "bystander");
    // A regular file, a link to another file and a directory in turn take the name song.mp3~. The
    // store must still succeed and leave each one as it was, including the file the link points
    // to.
    const std::function<void()> occupy[] = {
        [&] { WriteBytes(temporary, std::string(10000, 's')); },
        [&] { fs::create_symlink(bystander, temporary); },
        [&] { fs::create_directory(temporary); },
    };
    for (const auto& put : occupy) {
        put();
        // symlink_status sees a link as a link, not as the file it points to.
        const fs::file_status before = fs::symlink_status(temporary);
        const auto path = Make(kAudio);
        ASSERT_TRUE(Titled("abc").Store(path));
        EXPECT_EQ(ReadBytes(path), WrittenTag({{"TIT2", "abc"}}, 4096) + kAudio);
        EXPECT_EQ(fs::symlink_status(temporary).type(), before.type());
        if (before.type() == fs::file_type::regular) {
            EXPECT_EQ(ReadBytes(temporary), std::string(10000, 's'));
        }
        EXPECT_EQ(ReadBytes(bystander), "keep me");
        EXPECT_TRUE(NoTemporaryLeft(path));
        // Clears the name for the next occupant.
        fs::remove_all(temporary);
    }
}

TEST_F(ID3v2WriteTest, AFileWithTheLongestNameAllowedIsRebuilt) {
    // 251 + 4 = 255 characters, the usual longest file name, so the rebuild must not need a
    // temporary name longer than this one.
    const std::string name = std::string(251, 'n') + ".mp3";
    const auto path = Make(kAudio, name.c_str());
    ASSERT_TRUE(Titled("abc").Store(path));
    EXPECT_EQ(ReadBytes(path), WrittenTag({{"TIT2", "abc"}}, 4096) + kAudio);
    EXPECT_TRUE(NoTemporaryLeft(path));
}

TEST_F(ID3v2WriteTest, ARebuildKeepsThePermissionBitsAndTheLinkToTheFile) {
    if (!test::OnPosix()) GTEST_SKIP() << "permission bits and symbolic links are POSIX";
    const auto path = Make(kAudio);
    // The rebuild must end with these same bits on the file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Titled("abc").Store(path));
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    fs::create_directory(dir_ / "music");
    const auto real = Make(kAudio, "music/real.mp3");
    fs::create_symlink(real, dir_ / "link.mp3");
    // Storing through the link must rewrite the target and leave link.mp3 a link, not replace it
    // with a plain file.
    ASSERT_TRUE(Titled("abc").Store(dir_ / "link.mp3"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.mp3"));
    EXPECT_EQ(ReadBytes(real), WrittenTag({{"TIT2", "abc"}}, 4096) + kAudio);
}

TEST_F(ID3v2WriteTest, PrepareHeaderSizesTheTagAndDecidesTheRoute) {
    struct HeaderCase {
        const char* name;
        std::string header;
        std::int64_t fileSize;
        std::size_t titleLength;
        bool rewrite;
        std::int64_t padding;
        std::string sizeBytes;
    };
    // Size bytes hold 7 bits each: 0x03 0x16 is 406, a 416-byte tag that fits the 24 needed; 0x0A
    // is 10, too small; 0x20 0x00 is 4096, a 4106-byte tag that is rebuilt to 4096. A
    // 5000-character title gives 5021 bytes, size 0x27 0x13 = 5011, and padding 4096 - 5021 =
    // -925.
    const HeaderCase cases[] = {
        {"no tag", "", 1000, 3, true, 4096 - 24, "\x00\x00\x1F\x76"s},
        {"fits", "ID3\x03\0\0\0\0\x03\x16"s, 1000, 3, false, 416 - 24, "\x00\x00\x03\x16"s},
        {"too large for the old tag", "ID3\x03\0\0\0\0\0\x0A"s, 1000, 3, true, 4096 - 24,
         "\x00\x00\x1F\x76"s},
        {"over 4096", "ID3\x03\0\0\0\0\x20\x00"s, 5000, 3, true, 4096 - 24, "\x00\x00\x1F\x76"s},
        {"frames past 4096", "", 10, 5000, true, 4096 - 5021, "\x00\x00\x27\x13"s},
    };
    for (const HeaderCase& c : cases) {
        TagInfo info;
        // Lays the header bytes over the start of TagInfo, which relies on it beginning with the
        // 10 header bytes in file order; an empty header leaves it as constructed.
        std::copy(c.header.begin(), c.header.end(), reinterpret_cast<char*>(&info));
        info.FileSize = c.fileSize;
        // A 3-character title makes a 14-byte frame, 24 bytes with the header.
        info.Frame[kTitleSlot] = std::string(c.titleLength, 't');
        PrepareHeader(info);
        EXPECT_EQ(info.NeedRewrite, c.rewrite) << c.name;
        EXPECT_EQ(info.PaddingSize, c.padding) << c.name;
        EXPECT_EQ(std::string(info.Size.begin(), info.Size.end()), c.sizeBytes) << c.name;
        // Whatever the old version and flags were, the prepared header is version 3 with flags 0.
        EXPECT_EQ(info.Version, 3) << c.name;
        EXPECT_EQ(info.Flags, 0) << c.name;
    }
}

}  // namespace
}  // namespace kavrena
