/*
 * Trims tag text and reads integers from it. Both trims go through WithoutTrailingBlanks, which
 * first drops zero padding one machine word at a time and then strips blanks byte by byte.
 * TextToInt cuts the text at its first zero byte, takes an optional sign and a hex prefix, and
 * leaves the digit work and the range checks to ParseDigits.
 */
#include "platform/AnsiText.h"

#include <cstring>
#include <limits>

namespace kavrena {
namespace {

constexpr unsigned char kLastBlank = 32;

bool IsBlank(char c) {
    // Compared as unsigned, so bytes of 128 and above are never blank.
    return static_cast<unsigned char>(c) <= kLastBlank;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns the number of prefix characters, or 0 when the digits are decimal.
std::size_t HexPrefixLength(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) return 2;
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
    return 0;
}

std::optional<std::uint64_t> ParseDigits(std::string_view digits, unsigned base,
                                         std::uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
        // Checked after each digit. The value never exceeds a limit of at most 0xFFFFFFFF before
        // it is multiplied, so value * base cannot overflow 64 bits.
        if (value > limit) return std::nullopt;
    }
    return value;
}

}  // namespace

// Tag texts arrive padded with hundreds of zero bytes: step over them eight at a time.
std::string_view WithoutTrailingBlanks(std::string_view text) {
    std::size_t end = text.size();
    // The word loop stops at the first word that is not all zero, and the byte loop below strips
    // the rest. Example: "AB" followed by 14 zero bytes drops one word, leaving end at 8, then six
    // zeros, leaving end at 2.
    for (std::uint64_t word = 0; end >= sizeof word; end -= sizeof word) {
        std::memcpy(&word, text.data() + end - sizeof word, sizeof word);
        if (word != 0) break;
    }
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    return text.substr(0, end);
}

std::string Trim(std::string_view text) {
    text = WithoutTrailingBlanks(text);
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return std::string(text);
}

std::string TrimRight(std::string_view text) {
    return std::string(WithoutTrailingBlanks(text));
}

std::optional<std::int32_t> TextToInt(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    while (text.starts_with(' '))
        text.remove_prefix(1);

    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }

    std::uint32_t magnitude = 0;
    // A sign may come before the hex prefix, so "-0x10" gives -16. A prefix with no digits after
    // it fails in ParseDigits.
    if (const std::size_t prefix = HexPrefixLength(text); prefix > 0) {
        const auto value = ParseDigits(text.substr(prefix), 16, 0xFFFFFFFFu);
        if (!value) return std::nullopt;
        magnitude = static_cast<std::uint32_t>(*value);  // two's complement
    } else {
        constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
        // A negative number may reach 2147483648, and negating that in unsigned arithmetic gives
        // the smallest int32.
        const auto value = ParseDigits(text, 10, negative ? kMaxPositive + 1 : kMaxPositive);
        if (!value) return std::nullopt;
        magnitude = static_cast<std::uint32_t>(*value);
    }
    if (negative) magnitude = 0u - magnitude;
    return static_cast<std::int32_t>(magnitude);
}

}  // namespace kavrena
