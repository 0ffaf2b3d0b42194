/*
 * Table-driven checks of the byte-string helpers. Trim and TrimRight are tested on control bytes,
 * spaces, zero bytes and high bytes; TextToInt on signs, hex prefixes, the 32-bit range and
 * malformed text.
 */
#include "platform/AnsiText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavrena {
namespace {

using namespace std::string_literals;

// One input, with its expected Trim result and its expected TrimRight result.
struct TrimCase {
    std::string text;
    std::string trimmed;
    std::string trimmedRight;
};

TEST(AnsiText, TrimRemovesControlBytesAndSpacesButKeepsHighAndInnerZeroBytes) {
    // Bytes up to and including the space, zero among them, go from the ends. Bytes from 0x80 up
    // stay, as do zero bytes between other bytes. For 0x20 0x21 0x20, Trim leaves 0x21 while
    // TrimRight keeps the leading space.
    const TrimCase cases[] = {
        {"", "", ""},
        {" \t\r\n\x01 ", "", ""},
        {"\0\0abc\0\0"s, "abc", "\0\0abc"s},
        {" a\0b "s, "a\0b"s, " a\0b"s},
        {"\xC0\xFF \x1F", "\xC0\xFF", "\xC0\xFF"},
        {"\x80 x \xA0", "\x80 x \xA0", "\x80 x \xA0"},
        {"\x20\x21\x20", "\x21", "\x20\x21"},
    };
    for (const TrimCase& c : cases) {
        EXPECT_EQ(Trim(c.text), c.trimmed) << c.text;
        EXPECT_EQ(TrimRight(c.text), c.trimmedRight) << c.text;
    }
}

struct NumberCase {
    std::string text;
    // An empty optional means the text is rejected.
    std::optional<std::int32_t> value;
};

TEST(AnsiText, TextToIntFollowsTheSignPrefixAndRangeRules) {
    // Leading spaces are skipped, but a trailing space or a leading tab rejects the text; "$",
    // "0x" or "x" mark hex. Hex keeps all 32 bits, so "0xFFFFFFFF" reads as -1 and "$80000000" as
    // INT32_MIN, while decimal beyond the int32 range is rejected. Leading zeros do not count
    // against the length. A zero byte ends the text, so "1", zero, "9" reads as 1.
    const NumberCase cases[] = {
        {"  12", 12},
        {"+7", 7},
        {"-1", -1},
        {"$10", 16},
        {"0x1F", 31},
        {"X1f", 31},
        {"x1F", 31},
        {"0Xff", 255},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0xFFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$100000000", std::nullopt},
        {"$000000001", 1},
        {"00012", 12},
        {"0", 0},
        {"12 ", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1\0"s + "9", 1},
        {"\0"s + "9", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"--1", std::nullopt},
        {"- 1", std::nullopt},
        {"\t1", std::nullopt},
        {"1a", std::nullopt},
        {"$1g", std::nullopt},
        {"123LY", std::nullopt},
    };
    // The quotes around the text make leading and trailing spaces visible in a failure message.
    for (const NumberCase& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace kavrena
