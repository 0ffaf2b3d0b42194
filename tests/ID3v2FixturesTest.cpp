// Files tagged by other programs (tests/data, made by make_fixtures.sh there).

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "TestFiles.h"
#include "platform/CodePage.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const fs::path kData = KAVRENA_TEST_DATA;

struct Expected {
    const char* file;
    std::string title, artist, album;
    std::uint16_t track;
    std::string trackText, year, genre, comment, composer, encoder, copyright, language, link;
};

std::string Cp(const char* utf8) {
    return Utf8ToCp1251(utf8);
}

// What the reader makes of each file. A link is single bytes whatever the encoding of its
// description, and a bare genre number stays as the tagger wrote it.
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
};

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

    ASSERT_TRUE(tag.Load(kData / "eyed3-utf8.mp3"));
    EXPECT_EQ(tag.Title, "Podmoskovnye vechera");
    EXPECT_EQ(tag.Comment, "Latin letters only");
    EXPECT_EQ(tag.GenreID, 13);

    ASSERT_TRUE(tag.Load(kData / "mid3v2-v24.mp3"));
    EXPECT_FALSE(tag.Exists);
}

std::map<std::string, std::string> ReadWithMutagen(const fs::path& path) {
    const std::string command =
        "/usr/bin/python3 '" KAVRENA_TEST_SOURCE "/read_with_mutagen.py' '" + path.string() + "'";
    std::map<std::string, std::string> fields;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return fields;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) fields[text.substr(0, equals)] = text.substr(equals + 1);
    }
    ::pclose(pipe);
    return fields;
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
    }
    return out;
}

TEST(ID3v2Fixtures, AnIndependentReaderSeesTheStoredTagAsVersionTwoPointThree) {
    test::TempDir dir;
    for (const Expected& e : kExpected) {
        const fs::path copy = dir / e.file;
        fs::copy_file(kData / e.file, copy);
        TID3v2 tag;
        ASSERT_TRUE(tag.Load(copy)) << e.file;
        ASSERT_TRUE(tag.Store(copy)) << e.file;

        const auto fields = ReadWithMutagen(copy);
        ASSERT_EQ(fields.count("version"), 1u) << e.file << ": mutagen could not read the tag";
        EXPECT_EQ(fields.at("version"), "2.3") << e.file;
        const std::pair<const char*, std::string> frames[] = {
            {"TIT2", tag.Title},    {"TPE1", tag.Artist},
            {"TALB", tag.Album},    {"TRCK", tag.Track ? std::to_string(tag.Track) : ""},
            {"TYER", tag.Year},     {"TCON", tag.Genre},
            {"COMM", tag.Comment},  {"TCOM", tag.Composer},
            {"TENC", tag.Encoder},  {"TCOP", tag.CopyrightText},
            {"TLAN", tag.Language}, {"WXXX", tag.Link},
        };
        for (const auto& [id, text] : frames)
            EXPECT_EQ(fields.at(id), Hex(text)) << e.file << ' ' << id;
    }
}

}  // namespace
}  // namespace kavrena
