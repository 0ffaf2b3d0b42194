/*
 * Tests conversion between UTF-16 units, UTF-8 and the single-byte CP1251 code page. A unit maps
 * to its CP1251 byte or to a question mark, and no unit yields the unassigned byte 0x98. Every
 * other byte survives a trip through UTF-8 and back. Ill-formed UTF-8 becomes one question mark
 * per maximal ill-formed subsequence, and IsUtf8 accepts only well-formed text.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrena {
namespace {

using namespace std::string_literals;

TEST(CodePage, UnitsConvertToTheirCp1251BytesOrAQuestionMark) {
    struct UnitCase {
        char16_t unit;
        char byte;
    };
    // Units with no CP1251 byte become '?', including the lone surrogate halves 0xD83D and 0xDE00.
    const UnitCase cases[] = {
        {u'A', 'A'},      {0x0000, '\0'},   {0x007F, '\x7F'}, {0x0410, '\xC0'}, {0x044F, '\xFF'},
        {0x0401, '\xA8'}, {0x0451, '\xB8'}, {0x0402, '\x80'}, {0x2122, '\x99'}, {0x00A0, '\xA0'},
        {0x2116, '\xB9'}, {0x0457, '\xBF'}, {0x20AC, '\x88'}, {0x0098, '?'},    {0x00E9, '?'},
        {0x00FF, '?'},    {0xD83D, '?'},    {0xDE00, '?'},    {0xFFFD, '?'},    {0x0080, '?'},
    };
    for (const UnitCase& c : cases)
        EXPECT_EQ(Cp1251FromUnit(c.unit), c.byte) << int(c.unit);
}

TEST(CodePage, NoUnitConvertsToTheUnassignedByte) {
    // The counter is char32_t because a char16_t counter would wrap from 0xFFFF to 0 and never end
    // the loop; ASSERT stops at the first offender instead of reporting thousands.
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit)
        ASSERT_NE(Cp1251FromUnit(static_cast<char16_t>(unit)), '\x98') << int(unit);
}

TEST(CodePage, EveryAssignedByteSurvivesTheRoundTripThroughUtf8) {
    for (int byte = 1; byte < 256; ++byte) {
        // 0x98 is left out because no unit converts to it, so it could never come back.
        if (byte == 0x98) continue;
        const std::string text(1, static_cast<char>(byte));
        EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(text)), text) << byte;
    }
}

TEST(CodePage, Utf8GivesOneQuestionMarkPerMaximalIllFormedSubsequence) {
    struct Utf8Case {
        std::string utf8;
        std::string cp1251;
    };
    // The split literal before "A" keeps the compiler from reading \x98A as one hex escape.
    // Four-byte UTF-8 becomes two '?' because it decodes to a surrogate pair of two units. The "s"
    // literal keeps the embedded NUL.
    const Utf8Case cases[] = {
        {"\xD0\x9F\xD1\x80\xD0\xB8", "\xCF\xF0\xE8"},  // При
        {"abc", "abc"},
        {"\xF0\x9F\x98\x80", "??"},    // outside the BMP: two units
        {"\xD0", "?"},                 // cut after the lead byte
        {"\xE2\x82", "?"},             // cut three-byte sequence
        {"\xE2\x82\xAC", "\x88"},      // euro sign
        {"\xC0\xAF", "??"},            // overlong: both bytes bad
        {"\xE0\x80\xAF", "???"},       // overlong three-byte form
        {"\xED\xA0\x80", "???"},       // encoded surrogate
        {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
        {"\xF0\x9F\x98", "?"},         // cut four-byte sequence
        {"\xF0\x9F\x98"
         "A",
         "?A"},
        {"\x80\xBF", "??"},  // stray continuations
        {"\xFF\xFE", "??"},
        {"a\0b"s, "a\0b"s},
    };
    for (const Utf8Case& c : cases)
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
}

TEST(CodePage, OnlyWellFormedUtf8IsTakenForUtf8) {
    // "\xF4\x8F\xBF\xBF" is U+10FFFF, the highest code point, which is accepted; the next one up
    // is rejected below.
    for (const char* text : {"", "abc", "\xD0\x9F\xD1\x80\xD0\xB8", "\xE2\x82\xAC",
                             "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"})
        EXPECT_TRUE(IsUtf8(text)) << text;
    for (const char* text : {"\xCF\xF0\xE8", "\xD0", "\xE2\x82", "\xC0\xAF", "\xE0\x80\xAF",
                             "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xFF"})
        EXPECT_FALSE(IsUtf8(text)) << text;
}

}  // namespace
}  // namespace kavrena
