#include "transliteration/Transliteration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/CodePage.h"

namespace kavrena {
namespace {

using namespace std::string_literals;

std::string Cp1251(std::string_view utf8) {
    return Utf8ToCp1251(utf8);
}

TEST(Transliteration, TableCoversExactlyTheRussianLettersOnce) {
    std::set<unsigned char> sources;
    for (const TranslitRow& row : TranslitTable) {
        ASSERT_EQ(row.Source.size(), 1u);
        ASSERT_GE(row.Replacement.size(), 1u);
        ASSERT_LE(row.Replacement.size(), 3u);
        sources.insert(static_cast<unsigned char>(row.Source[0]));
    }
    std::set<unsigned char> expected = {0xA8, 0xB8};
    for (int byte = 0xC0; byte <= 0xFF; ++byte)
        expected.insert(static_cast<unsigned char>(byte));
    EXPECT_EQ(sources, expected);
}

TEST(Transliteration, EveryLetterGivesItsReplacementAndEveryOtherByteIsCopied) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string source(1, static_cast<char>(byte));
        std::string expected = source;
        for (const TranslitRow& row : TranslitTable)
            if (row.Source == source) expected = row.Replacement;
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
    const std::string untouched = " 1\t\0\x7F\x80\xA7\xB9 \x98"s;
    EXPECT_EQ(Transliterate(untouched), untouched);
}

}  // namespace
}  // namespace kavrena
