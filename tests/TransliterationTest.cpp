/*
 * Tests the transliteration of code page 1251 text. The classic table is checked byte by byte and
 * on words. Each named scheme is then checked against published examples, a whole alphabet in both
 * cases, rules that depend on neighbouring letters, ASCII output of typographic signs, and the
 * names it answers to. Cyrillic is written in UTF-8 for reading and turned into code page 1251
 * bytes before the call, since Transliterate works on those single bytes. Options are given as
 * {scheme, ascii}, where the second field asks for ASCII-only output.
 */
#include "transliteration/Transliteration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/CodePage.h"
#include "transliteration/Schemes.h"

namespace kavrena {
namespace {

using namespace std::string_literals;

std::string Cp1251(std::string_view utf8) {
    return Utf8ToCp1251(utf8);
}

TEST(Transliteration, TableCoversExactlyTheRussianLettersOnce) {
    std::set<unsigned char> sources;
    for (const TranslitRow& row : TranslitTable) {
        // Each row maps exactly one source byte to one to three bytes of Latin.
        ASSERT_EQ(row.Source.size(), 1u);
        ASSERT_GE(row.Replacement.size(), 1u);
        ASSERT_LE(row.Replacement.size(), 3u);
        sources.insert(static_cast<unsigned char>(row.Source[0]));
    }
    // The sources must be exactly these 66 bytes: two single ones and the whole range C0 to FF.
    std::set<unsigned char> expected = {0xA8, 0xB8};
    for (int byte = 0xC0; byte <= 0xFF; ++byte)
        expected.insert(static_cast<unsigned char>(byte));
    EXPECT_EQ(sources, expected);
}

TEST(Transliteration, EveryLetterGivesItsReplacementAndEveryOtherByteIsCopied) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string source(1, static_cast<char>(byte));
        // A byte that no row names is expected back unchanged, so one pass checks both replacing
        // and copying.
        std::string expected = source;
        for (const TranslitRow& row : TranslitTable)
            if (row.Source == source) expected = row.Replacement;
        // Streaming `byte` names the failing value in the report.
        EXPECT_EQ(Transliterate(source), expected) << byte;
    }
}

TEST(Transliteration, WordsComeOutAsTheTableSpells) {
    struct WordCase {
        std::string russian;  // UTF-8 for reading; converted to code page 1251
        std::string latin;
    };
    const WordCase cases[] = {
        {"", ""},
        {"Цех", "zc'eh"},
        {"Ёжик", "'Ogik"},
        {"Жук", "Juk"},
        {"жук", "guk"},
        {"Щука", "S'Huka"},
        {"Объём", "Obtvz'om"},
        {"Съешь", "Stvz'esh'"},
        {"Мой Ёж 2", "Moiy 'Og 2"},
        {"Ыы Ээ Йй Юю Яя Чч Шш Ъъ Ьь", "Ii Ee IYiy YUyu YAya CHch SHsh TVZtvz ''"},
        {"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "ABVGD'E'OJZIIYKLMNOPRSTUFHzcCHSHS'HTVZI'EYUYA"},
        {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "abvgd'e'ogziiyklmnoprstufhzcchshs'htvzi'eyuya"},
    };
    for (const WordCase& c : cases)
        EXPECT_EQ(Transliterate(Cp1251(c.russian)), c.latin) << c.latin;
}

TEST(Transliteration, OtherCp1251LettersAndControlBytesPassUnchanged) {
    EXPECT_EQ(Transliterate(Cp1251("Київ")), "Ki" + Cp1251("ї") + "v");
    // The s suffix keeps the embedded zero byte and what follows; a plain literal would end the
    // string at the zero.
    const std::string untouched = " 1\t\0\x7F\x80\xA7\xB9 \x98"s;
    EXPECT_EQ(Transliterate(untouched), untouched);
}

TEST(Schemes, ClassicGivesExactlyTheTableForEveryByte) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string source(1, static_cast<char>(byte));
        // Default options must give the same result as the one-argument call, for all 256 bytes.
        EXPECT_EQ(Transliterate(source, {}), Transliterate(source)) << byte;
    }
    const std::string line = Cp1251("«Щука» — №5, Київ");
    // Quotes, dashes, a number sign and non-Russian letters must also match when ASCII output is
    // off.
    EXPECT_EQ(Transliterate(line, {Scheme::Classic, false}), Transliterate(line));
}

struct SchemeCase {
    Scheme scheme;
    std::string cyrillic;  // UTF-8 for reading; converted to code page 1251
    std::string latin;
};

// Examples as the standards and their official tables give them.
const SchemeCase kPublished[] = {
    {Scheme::GostB,
     "Юлия, съешь же ещё этих мягких французских булок из Йошкар-Олы, да выпей алтайского чаю",
     "Yuliya, s``esh` zhe eshhyo e`tix myagkix franczuzskix bulok iz Joshkar-Oly`, da vy`pej "
     "altajskogo chayu"},
    {Scheme::GostB, "Цирк, цепь, цыган, Цукерберг, отец", "Cirk, cep`, cy`gan, Czukerberg, otecz"},
    {Scheme::GostB, "Ґанок, Євген, Іван, Їжак, Ўлад", "G`anok, Yevgen, Ivan, Yizhak, U`lad"},
    {Scheme::Icao, "Юлия Щукина", "Iuliia Shchukina"},
    {Scheme::Icao, "Фёдор, Ильич, объект, Хабаровск", "Fedor, Ilich, obieekt, Khabarovsk"},
    {Scheme::Icao, "ЮЛИЯ ЩУКИНА", "IULIIA SHCHUKINA"},
    {Scheme::Icao, "Київ, Євгенія, Ґалаґан, Ўсяслаў", "Kiiv, Ievgeniia, Galagan, Usiaslau"},
    {Scheme::Bgn, "Ельцин, Воробьёв, подъезд, Юрьев", "Yel'tsin, Vorob'yov, pod\"yezd, Yur'yev"},
    {Scheme::Bgn, "Фёдор, Ёлка, Заельцовский, Мышь", "Fodor, Yolka, Zayel'tsovskiy, Mysh'"},
    {Scheme::Bgn, "Хабаровск, Щёлково, Чита", "Khabarovsk, Shcholkovo, Chita"},
    {Scheme::Ukrainian, "Київ, Згорани, Юрій", "Kyiv, Zghorany, Yurii"},
    {Scheme::Ukrainian, "Алушта, Борщагівка, Вінниця, Гадяч, Ґалаґан, Рівне",
     "Alushta, Borshchahivka, Vinnytsia, Hadiach, Galagan, Rivne"},
    {Scheme::Ukrainian, "Єнакієве, Гаєвич, Короп'є, Житомир, Закарпаття, Медвин",
     "Yenakiieve, Haievych, Koropie, Zhytomyr, Zakarpattia, Medvyn"},
    {Scheme::Ukrainian, "Іршава, Їжакевич, Кадиївка, Йосипівка, Стрий, Олексій",
     "Irshava, Yizhakevych, Kadyivka, Yosypivka, Stryi, Oleksii"},
    {Scheme::Ukrainian, "Миколаїв, Ужгород, Біла Церква, Русь, Крюківка, Яготин, Ічня",
     "Mykolaiv, Uzhhorod, Bila Tserkva, Rus, Kriukivka, Yahotyn, Ichnia"},
    {Scheme::Ukrainian, "Знам’янка, Шостка, Гоща, Чернівці",
     "Znamianka, Shostka, Hoshcha, Chernivtsi"},
};

TEST(Schemes, PublishedExamplesComeOutAsPublished) {
    for (const SchemeCase& c : kPublished)
        EXPECT_EQ(Transliterate(Cp1251(c.cyrillic), {c.scheme, false}), c.latin) << c.latin;
}

// Every letter in both cases, alone, so that no context rule is asked; then in a word of
// capitals, where a group of letters is all capitals.
TEST(Schemes, EveryLetterHasItsFormInBothCases) {
    struct AlphabetCase {
        Scheme scheme;
        std::string small, capitals, allCapitals;
    };
    const AlphabetCase cases[] = {
        {Scheme::GostB,
         "a b v g d e yo zh z i j k l m n o p r s t u f x cz ch sh shh `` y` ` e` yu ya g` ye i yi "
         "u`",
         "A B V G D E Yo Zh Z I J K L M N O P R S T U F X Cz Ch Sh Shh `` Y` ` E` Yu Ya G` Ye I Yi "
         "U`",
         "ZHUK SHHUKA"},
        {Scheme::Icao,
         "a b v g d e e zh z i i k l m n o p r s t u f kh ts ch sh shch ie y  e iu ia g ie i i u",
         "A B V G D E E Zh Z I I K L M N O P R S T U F Kh Ts Ch Sh Shch Ie Y  E Iu Ia G Ie I I U",
         "ZHUK SHCHUKA"},
        {Scheme::Bgn,
         "a b v g d ye yo zh z i y k l m n o p r s t u f kh ts ch sh shch \" y ' e yu ya g ye i yi "
         "w",
         "A B V G D Ye Yo Zh Z I Y K L M N O P R S T U F Kh Ts Ch Sh Shch \" Y ' E Yu Ya G Ye I Yi "
         "W",
         "ZHUK SHCHUKA"},
        {Scheme::Ukrainian,
         "a b v h d e yo zh z y y k l m n o p r s t u f kh ts ch sh shch  y  e yu ya g ye i yi u",
         "A B V H D E Yo Zh Z Y Y K L M N O P R S T U F Kh Ts Ch Sh Shch  Y  E Yu Ya G Ye I Yi U",
         "ZHUK SHCHUKA"},
    };
    // The 33 Russian letters, then five more, so that each scheme also shows what it does with
    // letters outside that alphabet.
    const std::string alphabet = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяґєіїў";
    auto spaced = [](std::string_view utf8) {
        // Going through UTF-16 turns each letter, whatever its UTF-8 length, into one code page
        // 1251 byte: "аб" gives the byte for а, a space, then the byte for б.
        const std::u16string units = Utf8ToUtf16(utf8);
        std::string out;
        for (char16_t unit : units) {
            if (!out.empty()) out += ' ';
            out += Cp1251FromUnit(unit);
        }
        return out;
    };
    const std::string small = spaced(alphabet);
    const std::string capitals = spaced("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯҐЄІЇЎ");
    for (const AlphabetCase& c : cases) {
        const TranslitOptions options{c.scheme, false};
        // A letter that a scheme drops leaves two spaces side by side. In ICAO, ш щ ъ ы ь э give
        // "sh shch ie y  e", with nothing for ь.
        EXPECT_EQ(Transliterate(small, options), c.small) << InfoOf(c.scheme).name;
        EXPECT_EQ(Transliterate(capitals, options), c.capitals) << InfoOf(c.scheme).name;
        // An all-capitals word must spell a group in capitals too, as ZHUK rather than ZhUK.
        EXPECT_EQ(Transliterate(Cp1251("ЖУК ЩУКА"), options), c.allCapitals)
            << InfoOf(c.scheme).name;
    }
}

TEST(Schemes, ContextRulesLookAtWordStartsVowelsAndSigns) {
    const SchemeCase cases[] = {
        {Scheme::GostB, "ЦЕ ЦИ ЦЫ ЦЙ ЦА Ц", "CE CI CY` CJ CZA Cz"},
        {Scheme::GostB, "Мар'яна, п’ять, 'цитата'", "Mar''yana, p''yat`, 'citata'"},
        {Scheme::Bgn, "е ае ёе йе ъе ье бе 1е е-е", "ye aye yoye yye \"ye 'ye be 1ye ye-ye"},
        {Scheme::Bgn, "ё аё бё", "yo ayo bo"},
        {Scheme::Ukrainian, "я ая бя 'я б'я", "ya aia bia 'ya bia"},
        {Scheme::Ukrainian, "зг Зг ЗГ г бг", "zgh Zgh ZGH h bh"},
        {Scheme::Ukrainian, "rock'n'roll, 'цитата'", "rock'n'roll, 'tsytata'"},
    };
    for (const SchemeCase& c : cases)
        EXPECT_EQ(Transliterate(Cp1251(c.cyrillic), {c.scheme, false}), c.latin) << c.latin;
}

TEST(Schemes, AsciiOutputGivesTheTypographicSignsInAscii) {
    // The last four bytes are appended raw, outside the conversion.
    const std::string line = Cp1251("«Ёж» „x“ ‘y’ – — … №5 € ™ © ® • ± ¦") + "\xA0|\xAD|\x98|\xB0";
    const std::string ascii = "\"x\" 'y' - - ... No.5 EUR (TM) (C) (R) * +- | |-|?|?";
    // Only the word differs between the two calls, Ezh for ICAO and 'Og for classic; everything
    // after it must be the same ASCII.
    EXPECT_EQ(Transliterate(line, {Scheme::Icao, false}), "\"Ezh\" " + ascii);
    EXPECT_EQ(Transliterate(line, {Scheme::Classic, true}), "\"'Og\" " + ascii);
    // For each scheme, bytes 1 to 255 with ASCII on must give only bytes below 0x80. Bytes 1 to
    // 0x7E, the first 126, must come back unchanged.
    for (const SchemeInfo& info : Schemes()) {
        std::string everyByte;
        for (int byte = 1; byte < 256; ++byte)
            everyByte.push_back(static_cast<char>(byte));
        const std::string out = Transliterate(everyByte, {info.scheme, true});
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        })) << info.name;
        EXPECT_EQ(out.substr(0, 0x7F - 1), everyByte.substr(0, 0x7F - 1)) << info.name;
    }
    // Without it, classic leaves every byte it has no letter for alone.
    EXPECT_EQ(Transliterate(Cp1251("№ ї"), {}), Cp1251("№ ї"));
}

TEST(Schemes, NamesAreTheOnesTheCommandLineTakes) {
    std::set<std::string_view> names;
    for (const SchemeInfo& info : Schemes()) {
        // SchemeNamed must find each listed name, and InfoOf must hand back the very entry
        // Schemes() lists, compared by address.
        EXPECT_EQ(SchemeNamed(info.name), info.scheme);
        EXPECT_EQ(&InfoOf(info.scheme), &info);
        names.insert(info.name);
    }
    EXPECT_EQ(names, (std::set<std::string_view>{"classic", "gost-b", "icao", "bgn", "ukrainian"}));
    // Names are matched exactly, so the same name in capitals finds nothing.
    EXPECT_EQ(SchemeNamed("GOST-B"), std::nullopt);
}

}  // namespace
}  // namespace kavrena
