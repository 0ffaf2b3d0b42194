// Files tagged by other programs (tests/data, made by make_fixtures.sh there).

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "TestFiles.h"
#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "transliteration/BatchRun.h"
#include "transliteration/Transliteration.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every fixture path is joined to this folder, which the build passes in as KAVRENA_TEST_DATA.
const fs::path kData = KAVRENA_TEST_DATA;

// One fixture and the value each TID3v2 field must hold after Load. Texts are code page 1251
// bytes, so each comparison is byte for byte; an empty string means the field must stay empty.
struct Expected {
    const char* file;
    std::string title, artist, album;
    std::uint16_t track;
    std::string trackText, year, genre, comment, composer, encoder, copyright, language, link;
};

// Source literals are UTF-8, while the reader yields code page 1251, so every Cyrillic expectation
// goes through here before it is compared.
std::string Cp(const char* utf8) {
    return Utf8ToCp1251(utf8);
}

// These strings are shared by every id3lib and libid3tag fixture, so a change here changes all
// eight of those expectations.
const std::string kSea = Cp("Маяк, маяк, светит маяк, светит маяк над морем");
const std::string kStrawberries =
    Cp("Земляника в поле, земляника в лесу, земляника в поле, земляника в лесу");
const std::string kLabels = "Melodiya, Moscow; Melodiya, Leningrad; Melodiya, Riga";

// One song as id3lib writes it, unsynchronised, compressed or behind an extended header.
Expected Id3lib(const char* file) {
    // Designated initializers must follow the member order of Expected. Link stays empty because
    // these version 2.3 files carry no link frame.
    return {.file = file,
            .title = kSea,
            .artist = Cp("Боярская капелла"),
            .album = Cp("Сияние"),
            .track = 4,
            .trackText = "4/10",
            .year = "1987",
            .genre = "(17)",
            .comment = kStrawberries,
            .composer = Cp("Владимир Маяковский"),
            .encoder = "LAME 3.100",
            .copyright = kLabels,
            .language = "rus",
            .link = ""};
}

// The same song from libid3tag, in version 2.4, with a link.
Expected Libid3tag(const char* file) {
    // Only genre and link differ from the id3lib expectation; every other field is the same, so a
    // change to Id3lib reaches these files too.
    Expected song = Id3lib(file);
    song.genre = "Folk";
    song.link = "http://example.com/mayak";
    return song;
}

// What the reader makes of each file. A link is single bytes after its description,
// whatever the description's encoding; a genre that is only "(n)" stays as it is; the
// comment is the user's, not one of iTunes' own.
const Expected kExpected[] = {
    {"mid3v2-v24.mp3", Cp("Съешь же ещё этих мягких французских булок"), Cp("Группа «Белые ночи»"),
     Cp("Южная ночь"), 3, "3/12", "2003", "Rock", Cp("Записано в Москве"), Cp("Пётр Чайковский"),
     Cp("Кодировщик Щукин"), Cp("© 2003 Студия «Север»"), "rus", "http://example.com/belye-nochi"},
    {"mid3v2-v23.mp3", Cp("ЮЖНО-ЭФИОПСКИЙ ГРАЧ УВЁЛ МЫШЬ ЗА ХОБОТ НА СЪЕЗД ЯЩЕРИЦ"),
     Cp("Хор «Берёзка»"), Cp("Зимний альбом"), 7, "7", "1999", Cp("Electronic/Электроника"),
     Cp("Без описания, только текст"), Cp("Аркадий Ёлкин"), Cp("Эдуард Щукин"),
     Cp("Все права защищены"), Cp("Русский"), "http://example.com/berezka"},
    {"eyed3-utf16.mp3", Cp("Песня о ёлке"), Cp("Хор «Юность»"), Cp("Новогодний концерт"), 3,
     "03/12", "2004", Cp("Шансон"), Cp("Живая запись"), Cp("Ирина Щедрина"), Cp("Эдуард Ёлкин"),
     Cp("© 2004 Хор «Юность»"), "rus", "http://example.com/yunost"},
    {"eyed3-utf8.mp3", Cp("Подмосковные вечера"), Cp("Вокальный квартет «Щит»"), Cp("Эхо"), 7, "07",
     "2005", "Pop", Cp("Ёмкий комментарий"), Cp("Юрий Щёголев"), Cp("Цифровая студия"),
     Cp("Правообладатель: «Эхо»"), "rus", "http://example.com/eho"},
    {"id3v2-cp1251.mp3", Cp("Калинка-малинка моя"), Cp("Государственный академический хор"),
     Cp("Русские песни"), 3, "3/12", "1998", "(17)", Cp("Текст комментария"), Cp("Народная"),
     Cp("Иван Ёжиков"), Cp("© Мелодия"), "rus", ""},
    {"id3v2-utf8.mp3", Cp("Ой, мороз, мороз, не морозь меня"), Cp("Ансамбль «Берёзка»"),
     Cp("Песни"), 7, "7", "2001", "(17)", "CAA:89 B5:AB", Cp("Народная"), Cp("Щукин"), Cp("© Ёлка"),
     "rus", ""},
    {"apic-first.mp3", Cp("Утро в сосновом лесу"), Cp("Ирина Шишкина"), Cp("Картины"), 5, "5/9",
     "2006", Cp("Бардовская песня"), Cp("Картинка стоит первой"), Cp("Юлий Ким"),
     Cp("Программа «Кавэ»"), Cp("© 2006 Шишкина"), "rus", "http://example.com/utro"},
    Id3lib("id3lib-v23-unsync.mp3"),
    Id3lib("id3lib-v23-compressed.mp3"),
    Id3lib("id3lib-v23-extended.mp3"),
    Id3lib("id3lib-v23-all-flags.mp3"),
    Libid3tag("libid3tag-v24-unsync.mp3"),
    Libid3tag("libid3tag-v24-compressed.mp3"),
    Libid3tag("libid3tag-v24-unsync-compressed.mp3"),
    Libid3tag("libid3tag-v24-footer.mp3"),
    {"eyed3-v23-wxxx.mp3", "Kalinka", "Red Army Choir", "Songs", 2, "02", "1965", "Folk",
     "Recorded live", "", "", "", "", "http://example.com/choir/kalinka.html"},
    {"mutagen-comments-v23.mp3", Cp("Подмосковные вечера"), Cp("Владимир Трошин"),
     Cp("Песни о Москве"), 1, "1/12", "1956", "(17)", Cp("Любимая песня мамы, с пластинки"), "",
     "iTunes 12.9.0.164", "", "", ""},
    {"mutagen-itunes-v24.mp3", Cp("Калинка"), Cp("Ансамбль песни и пляски"),
     Cp("Русские народные песни"), 2, "2", "1965", "Rock (live)",
     Cp("Запись с концерта в Колонном зале Дома союзов"), "", "iTunes 12.9.0.164", "", "", ""},
    {"mutagen-genre-utf16.mp3", Cp("Журавли"), Cp("Семён Ёлкин"), Cp("Лучшие песни"), 3, "3",
     "1994", Cp("Шансон"),
     Cp("Песня записана на концерте в Театре эстрады в Москве, в декабре тысяча девятьсот "
        "девяносто четвёртого года"),
     "", "iTunes 12.9.0.164", "", "", ""},
};

// The ASSERT on Load ends the whole test at the first fixture that cannot be read. Each EXPECT
// names the file, since a single test walks all the fixtures.
TEST(ID3v2Fixtures, EveryFieldOfTheTaggersFilesIsRead) {
    for (const Expected& e : kExpected) {
        TID3v2 tag;
        ASSERT_TRUE(tag.Load(kData / e.file)) << e.file;
        EXPECT_TRUE(tag.Exists) << e.file;
        EXPECT_EQ(tag.Title, e.title) << e.file;
        EXPECT_EQ(tag.Artist, e.artist) << e.file;
        EXPECT_EQ(tag.Album, e.album) << e.file;
        EXPECT_EQ(tag.Track, e.track) << e.file;
        EXPECT_EQ(tag.TrackText, e.trackText) << e.file;
        EXPECT_EQ(tag.Year, e.year) << e.file;
        EXPECT_EQ(tag.Genre, e.genre) << e.file;
        EXPECT_EQ(tag.Comment, e.comment) << e.file;
        EXPECT_EQ(tag.Composer, e.composer) << e.file;
        EXPECT_EQ(tag.Encoder, e.encoder) << e.file;
        EXPECT_EQ(tag.CopyrightText, e.copyright) << e.file;
        EXPECT_EQ(tag.Language, e.language) << e.file;
        EXPECT_EQ(tag.Link, e.link) << e.file;
    }
}

// One TID3v1 object is reused across three loads, so the last check also shows that a load clears
// what an earlier load found. The artist is cut to the record's 30 bytes ("Государственный
// академический " with its trailing space), then trimmed to 28.
TEST(ID3v2Fixtures, RecordsWrittenByTaggersAreRead) {
    TID3v1 tag;
    ASSERT_TRUE(tag.Load(kData / "id3v2-cp1251.mp3"));
    EXPECT_TRUE(tag.Exists);
    EXPECT_EQ(tag.Version, 2);
    EXPECT_EQ(tag.Title, Cp("Калинка-малинка моя"));
    EXPECT_EQ(tag.Artist, Cp("Государственный академический"));
    EXPECT_EQ(tag.Year, "1998");
    EXPECT_EQ(tag.Comment, Cp("Текст комментария"));
    EXPECT_EQ(tag.Track, 3);
    EXPECT_EQ(tag.GenreID, 17);

    // This file's version 1 record holds Latin text that differs from its version 2 tag, so these
    // values can only come from the record.
    ASSERT_TRUE(tag.Load(kData / "eyed3-utf8.mp3"));
    EXPECT_EQ(tag.Title, "Podmoskovnye vechera");
    EXPECT_EQ(tag.Comment, "Latin letters only");
    EXPECT_EQ(tag.GenreID, 13);

    // This fixture has no version 1 record, so Exists must drop back to false after the earlier
    // loads.
    ASSERT_TRUE(tag.Load(kData / "mid3v2-v24.mp3"));
    EXPECT_FALSE(tag.Exists);
}

// Runs a Python script through the shell and collects its "key=value" output lines. Lines with no
// '=' are skipped, and a repeated key keeps its last value. If the pipe cannot be opened, the map
// comes back empty, and callers catch that by checking for "version". This works only on POSIX
// hosts.
std::map<std::string, std::string> ReadWithMutagen(const fs::path& path) {
    const std::string command =
        "/usr/bin/python3 '" KAVRENA_TEST_SOURCE "/read_with_mutagen.py' '" + path.string() + "'";
    std::map<std::string, std::string> fields;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return fields;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // fgets keeps the newline, and it would otherwise end up in the value.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) fields[text.substr(0, equals)] = text.substr(equals + 1);
    }
    ::pclose(pipe);
    return fields;
}

// Spells each byte as two lower-case hex digits, high nibble first. For example, byte 0xCF becomes
// "cf" and "AB" becomes "4142". The cast to unsigned char keeps bytes at or above 0x80 from
// indexing the table with a negative number.
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
    }
    return out;
}

// Each fixture is loaded and stored again in a copy, then read back with mutagen. Every field that
// mutagen reports must match what TID3v2 holds, compared as hex. The stored tag must be version
// 2.3 whatever version the fixture had.
TEST(ID3v2Fixtures, AnIndependentReaderSeesTheStoredTagAsVersionTwoPointThree) {
    if (!test::OnPosix())
        GTEST_SKIP() << "mutagen runs on the Linux host, out of reach of a Windows program";
    test::TempDir dir;
    for (const Expected& e : kExpected) {
        const fs::path copy = dir / e.file;
        fs::copy_file(kData / e.file, copy);
        TID3v2 tag;
        ASSERT_TRUE(tag.Load(copy)) << e.file;
        ASSERT_TRUE(tag.Store(copy)) << e.file;

        const auto fields = ReadWithMutagen(copy);
        // If the script printed nothing, there is no "version" key; the ASSERT stops there before
        // the at() calls below can throw.
        ASSERT_EQ(fields.count("version"), 1u) << e.file << ": mutagen could not read the tag";
        EXPECT_EQ(fields.at("version"), "2.3") << e.file;
        // The track is compared as a bare number, and track 0 as an empty field. This pairs each
        // frame that mutagen reports with the TID3v2 field that fills it.
        const std::pair<const char*, std::string> frames[] = {
            {"TIT2", tag.Title},    {"TPE1", tag.Artist},
            {"TALB", tag.Album},    {"TRCK", tag.Track ? std::to_string(tag.Track) : ""},
            {"TYER", tag.Year},     {"TCON", tag.Genre},
            {"COMM", tag.Comment},  {"TCOM", tag.Composer},
            {"TENC", tag.Encoder},  {"TCOP", tag.CopyrightText},
            {"TLAN", tag.Language}, {"WXXX", tag.Link},
        };
        // at() throws if the script left a frame out, and gtest reports that as a failure of this
        // test.
        for (const auto& [id, text] : frames)
            EXPECT_EQ(fields.at(id), Hex(text)) << e.file << ' ' << id;
    }
}

// Reverses Hex two digits at a time, so "cff0" gives bytes CF F0. A trailing odd digit is dropped.
// A pair that from_chars cannot read leaves the value at 0, so it becomes a zero byte.
std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        unsigned value = 0;
        std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// The fields as mutagen sees them, in code page 1251 bytes.
std::map<std::string, std::string> MutagenText(const fs::path& path) {
    std::map<std::string, std::string> fields = ReadWithMutagen(path);
    for (auto& [name, value] : fields) {
        // "version" and "frames" come back as plain text; every other key holds hex-encoded frame
        // bytes.
        if (name != "version" && name != "frames") value = FromHex(value);
    }
    return fields;
}

// mutagen 1.46 reads as many bytes after an extended header as the whole tag holds: in
// an unsynchronised tag the audio it takes along keeps it from undoing the
// unsynchronisation, and it loses step. check_fixtures.py shows the file holds the very
// frames of the one mutagen reads here.
fs::path AsMutagenReadsIt(std::string_view file) {
    // Only this one fixture is swapped, and only for the reading done before the run; the run
    // itself still gets the all-flags file.
    return kData / (file == "id3lib-v23-all-flags.mp3" ? "id3lib-v23-unsync.mp3" : file);
}

// An empty string counts as ASCII, so Transliterated passes it through unchanged.
bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII comes back exactly as it was; Russian letters as their Latin letter groups.
std::string Transliterated(const std::string& before) {
    // Texts that are all ASCII are left alone, so Latin fields and empty ones can be compared
    // directly with what was there before.
    return IsAscii(before) ? before : Transliterate(before);
}

// A "(n)" in front names the same genre by its number and goes, unless nothing follows.
std::string GenreKept(std::string_view before) {
    // The search looks for the last ')' rather than the first. So "(4)(9)Pop" gives "Pop", "(17)"
    // stays "(17)", and "Rock (live)" keeps its whole text because its ')' is the last character.
    const std::string genre = Trim(before);
    const std::size_t close = genre.rfind(')');
    return close == std::string::npos || close + 1 == genre.size() ? genre
                                                                   : genre.substr(close + 1);
}

// Only the number is kept: "03/12" is track 3.
std::string TrackNumber(std::string_view before) {
    // "03/12" gives "03" and then 3, which is printed as "3". Text with no leading number leaves
    // from_chars at 0, and zero or a negative number becomes "".
    const std::string digits = Trim(before.substr(0, before.find('/')));
    int number = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return number > 0 ? std::to_string(number) : "";
}

std::string YearOf(const std::map<std::string, std::string>& before) {
    // A TYER year wins. Otherwise the first four characters of TDRC are taken, so "2004-05-06"
    // gives "2004". at() throws if the script printed neither key.
    const std::string year = Trim(before.at("TYER"));
    return year.empty() ? Trim(before.at("TDRC")).substr(0, 4) : year;
}

// A file list that the batch run walks: it always has all its items selected. Each item is a bare
// file name resolved against Folder(). at() makes an index out of range throw instead of reading
// past the vector.
class Files : public FileListSource {
  public:
    Files(fs::path folder, std::vector<fs::path> names)
        : folder_(std::move(folder)), names_(std::move(names)) {}
    int ItemCount() const override { return static_cast<int>(names_.size()); }
    bool IsSelected(int) const override { return true; }
    fs::path ItemText(int index) const override {
        return names_.at(static_cast<std::size_t>(index));
    }
    fs::path Folder() const override { return folder_; }

  private:
    fs::path folder_;
    std::vector<fs::path> names_;
};

// Before the run, mutagen records what each fixture holds. A batch transliteration then runs over
// copies of the fixtures, and every field must come out as the earlier reading predicts. Trimmed
// text is transliterated, genres lose their leading "(n)", tracks keep their number, and links
// stay byte for byte.
TEST(ID3v2Fixtures, ARunKeepsEveryFieldAnIndependentReaderSawBeforeIt) {
    if (!test::OnPosix())
        GTEST_SKIP() << "mutagen runs on the Linux host, out of reach of a Windows program";
    test::TempDir dir;
    std::vector<fs::path> names;
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const Expected& e : kExpected) {
        fs::copy_file(kData / e.file, dir / e.file);
        names.emplace_back(e.file);
        // The copy in dir and the file in kData hold the same bytes at this point, so reading the
        // original stands for the copy.
        before[e.file] = MutagenText(AsMutagenReadsIt(e.file));
    }
    TID3v1 id3v1;
    TID3v2 id3v2;
    std::vector<FileReport> reports;
    // The empty braces pass default options. The callback gathers one report per file, and the
    // ASSERT below relies on that count.
    TransliterateSelected(Files(dir.Path(), names), id3v1, id3v2, {},
                          [&](const FileReport& report) { reports.push_back(report); });
    ASSERT_EQ(reports.size(), names.size());
    for (const FileReport& report : reports)
        EXPECT_EQ(report.outcome, FileOutcome::Transliterated)
            << report.item << ": " << report.reason;

    for (const Expected& e : kExpected) {
        // at() here never throws, because the first loop filled an entry for every fixture.
        const auto& was = before.at(e.file);
        ASSERT_EQ(was.count("version"), 1u) << e.file << ": mutagen could not read the fixture";
        const auto now = MutagenText(dir / e.file);
        ASSERT_EQ(now.count("version"), 1u) << e.file << ": mutagen could not read the result";
        EXPECT_EQ(now.at("version"), "2.3") << e.file;
        const std::pair<const char*, std::string> wanted[] = {
            {"TIT2", Transliterated(Trim(was.at("TIT2")))},
            {"TPE1", Transliterated(Trim(was.at("TPE1")))},
            {"TALB", Transliterated(Trim(was.at("TALB")))},
            {"TRCK", TrackNumber(was.at("TRCK"))},
            {"TYER", YearOf(was)},
            {"TCON", Transliterated(GenreKept(was.at("TCON")))},
            {"COMM", Transliterated(Trim(was.at("COMM")))},
            {"TCOM", Transliterated(Trim(was.at("TCOM")))},
            {"TENC", Transliterated(Trim(was.at("TENC")))},
            {"TCOP", Transliterated(Trim(was.at("TCOP")))},
            {"TLAN", Transliterated(Trim(was.at("TLAN")))},
            {"WXXX", was.at("WXXX")},
        };
        for (const auto& [id, text] : wanted) {
            EXPECT_EQ(now.at(id), text)
                << e.file << ' ' << id << " was " << Cp1251ToUtf8(was.at(id));
        }
    }
}

}  // namespace
}  // namespace kavrena
