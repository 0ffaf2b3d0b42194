/*
 * Tests the settings file: LoadSettings turns key = value lines into Settings, falls back to
 * defaults for what is missing, and names by line number each line it cannot understand.
 * SaveSetting rewrites one key and keeps every other line as it was. ParseSize and SizeText read
 * and show byte sizes with unit letters.
 */
#include "transliteration/Settings.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace kavrena {
namespace {

using namespace kavrena::test;

// With no file there are no problems, frames are dropped, the journal is on and its cap is 1 GiB.
TEST(Settings, AMissingFileGivesTheDefaults) {
    TempDir dir;
    const LoadedSettings loaded = LoadSettings(dir / "none.conf");
    EXPECT_TRUE(loaded.problems.empty());
    EXPECT_FALSE(loaded.settings.keepFrames);
    EXPECT_TRUE(loaded.settings.journal);
    EXPECT_EQ(loaded.settings.journalCap, std::int64_t{1} << 30);
}

TEST(Settings, KeysAreReadAndWhatIsNotUnderstoodIsNamedByLine) {
    TempDir dir;
    // The first line is a comment and the second empty; spaces around keys and the equals sign are
    // ignored and off reads as no. The last line's journal-cap cannot be read, so the earlier 500M
    // stands.
    WriteBytes(dir / "kavrena.conf",
               "# settings\n\n  keep-frames = yes\njournal=off\njournal-cap = 500M\n"
               "colour = red\njournal-cap = lots\n");
    const LoadedSettings loaded = LoadSettings(dir / "kavrena.conf");
    EXPECT_TRUE(loaded.settings.keepFrames);
    EXPECT_FALSE(loaded.settings.journal);
    EXPECT_EQ(loaded.settings.journalCap, 500 << 20);
    ASSERT_EQ(loaded.problems.size(), 2u);
    EXPECT_NE(loaded.problems[0].find("строка 6: неизвестный параметр «colour»"),
              std::string::npos);
    EXPECT_NE(loaded.problems[1].find("строка 7: непонятное значение «lots»"), std::string::npos);
}

// As Notepad on Windows saves it: a byte order mark first, lines ending in CR LF.
TEST(Settings, AFileWithAByteOrderMarkIsReadAndSavedFromItsFirstKey) {
    TempDir dir;
    const auto path = dir / "kavrena.conf";
    WriteBytes(path, "\xEF\xBB\xBFscheme = icao\r\nascii = yes\r\n");
    const LoadedSettings loaded = LoadSettings(path);
    EXPECT_TRUE(loaded.problems.empty()) << loaded.problems.front();
    EXPECT_EQ(loaded.settings.scheme, Scheme::Icao);
    EXPECT_TRUE(loaded.settings.ascii);
    // The key on the first line is found behind the byte order mark, so saving replaces that line
    // and no icao is left in the file.
    ASSERT_TRUE(SaveSetting(path, kSchemeKey, "bgn"));
    EXPECT_EQ(LoadSettings(path).settings.scheme, Scheme::Bgn);
    EXPECT_EQ(ReadBytes(path).find("icao"), std::string::npos);
}

TEST(Settings, SavingOneKeyKeepsEveryOtherLine) {
    TempDir dir;
    const auto path = dir / "sub" / "kavrena.conf";
    // The folder sub does not exist yet; the first save makes it.
    ASSERT_TRUE(SaveSetting(path, kKeepFramesKey, "yes"));  // made with its folder
    ASSERT_TRUE(SaveSetting(path, kJournalCapKey, "2G"));
    // The user's own comment goes in front and another key behind; saving one key must change only
    // its own line and keep the order.
    WriteBytes(path, "# mine\n" + ReadBytes(path) + "scheme = classic\n");
    ASSERT_TRUE(SaveSetting(path, kKeepFramesKey, "no"));
    EXPECT_EQ(ReadBytes(path), "# mine\nkeep-frames = no\njournal-cap = 2G\nscheme = classic\n");
}

// What the window saves, the command line reads back, and the other way round.
TEST(Settings, SchemeAsciiAndRenameRoundTripThroughTheFile) {
    TempDir dir;
    const auto path = dir / "kavrena.conf";
    EXPECT_EQ(LoadSettings(path).settings.scheme, Scheme::Classic);
    // Every scheme's name is saved and read back to the same scheme, with no problem named.
    for (const SchemeInfo& info : Schemes()) {
        ASSERT_TRUE(SaveSetting(path, kSchemeKey, info.name));
        const LoadedSettings loaded = LoadSettings(path);
        EXPECT_TRUE(loaded.problems.empty());
        EXPECT_EQ(loaded.settings.scheme, info.scheme) << info.name;
    }
    ASSERT_TRUE(SaveSetting(path, kAsciiKey, "yes"));
    // "on" reads as yes.
    ASSERT_TRUE(SaveSetting(path, kRenameKey, "on"));
    Settings settings = LoadSettings(path).settings;
    EXPECT_TRUE(settings.ascii);
    EXPECT_TRUE(settings.rename);
    // The last scheme the loop saved is Ukrainian, and Translit carries both the scheme and ascii.
    EXPECT_EQ(settings.Translit().scheme, Scheme::Ukrainian);
    EXPECT_TRUE(settings.Translit().ascii);
    ASSERT_TRUE(SaveSetting(path, kRenameKey, "no"));
    EXPECT_FALSE(LoadSettings(path).settings.rename);

    // A scheme the program does not know leaves the one before it, and is named.
    WriteBytes(path, "scheme = icao\nscheme = ISO 9\n");
    // The unreadable second scheme line leaves icao from the first.
    const LoadedSettings loaded = LoadSettings(path);
    EXPECT_EQ(loaded.settings.scheme, Scheme::Icao);
    ASSERT_EQ(loaded.problems.size(), 1u);
    EXPECT_NE(loaded.problems[0].find("строка 2: непонятное значение «ISO 9»"), std::string::npos);
}

struct SizeCase {
    const char* text;
    std::optional<std::int64_t> bytes;
};

TEST(Settings, SizesTakeAUnitLetter) {
    // K, M and G multiply by powers of 1024, so 500m gives 500 × 2^20; spaces around are ignored
    // and a bare number is bytes. Empty text, a unit alone, fractions, negatives and T give
    // nothing.
    const SizeCase cases[] = {
        {"1G", std::int64_t{1} << 30},
        {"500m", 500 << 20},
        {"64K", 64 << 10},
        {"4096", 4096},
        {" 2G ", std::int64_t{2} << 30},
        {"", std::nullopt},
        {"G", std::nullopt},
        {"1.5G", std::nullopt},
        {"-1", std::nullopt},
        {"1T", std::nullopt},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(ParseSize(c.text), c.bytes) << c.text;
    // Below a kilobyte sizes show in bytes; 3372 bytes are about 3.29 KB, shown with one decimal
    // and a comma as 3,3, while a whole 100 drops the decimal.
    EXPECT_EQ(SizeText(120), "120 байт");
    EXPECT_EQ(SizeText(3 * 1024 + 300), "3,3 КБ");
    EXPECT_EQ(SizeText(100 * 1024), "100 КБ");
    EXPECT_EQ(SizeText(std::int64_t{1} << 30), "1 ГБ");
}

}  // namespace
}  // namespace kavrena
