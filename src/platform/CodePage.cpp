/*
 * Converts between UTF-8, UTF-16 and code page 1251 without using the system's locale. Bytes above
 * 0x7F decode through kUpperHalf. Encoding goes the other way through kReversePages, which is
 * built at compile time from kUpperHalf, so the two directions agree. UTF-8 is decoded with
 * RuleFor's ranges for each lead byte, which Utf8ToUtf16 and IsUtf8 share. Utf8ToCp1251 chains
 * Utf8ToUtf16 with Cp1251FromUnit, one unit at a time.
 */
#include "platform/CodePage.h"

#include <array>
#include <cstdint>

namespace kavrena {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
// Marks the table slot that has no character. It has the same value as byte 0, so decoding has to
// tell the two apart.
constexpr char16_t kUnassigned = 0;

// Bytes 0x80..0xFF; below 0x80 the code page is ASCII.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x0402,      0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC,      0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    kUnassigned, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0,      0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401,      0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0,      0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451,      0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410,      0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418,      0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420,      0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428,      0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430,      0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438,      0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440,      0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448,      0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// The default range is the plain continuation range; RuleFor narrows the first continuation's
// range for some leads.
bool IsContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

struct LeadRule {
    int continuations;        // bytes that follow the lead byte
    unsigned char secondLow;  // the second byte's range narrows for some leads
    unsigned char secondHigh;
};

// Well-formed UTF-8 after the Unicode table of well-formed byte sequences;
// no continuations means the byte cannot start a character.
LeadRule RuleFor(unsigned char lead) {
    // Leads 0xC0, 0xC1 and 0xF5 upward fall through to the last line, and so do bare continuation
    // bytes 0x80..0xBF.
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    // The narrowed second byte keeps out overlong forms after 0xE0 and 0xF0, surrogates after
    // 0xED, and points above U+10FFFF after 0xF4.
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    if (lead == 0xED) return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead == 0xF4) return {3, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
    return {0, 0, 0};
}

void AppendCodePoint(std::u16string& out, char32_t point) {
    if (point < 0x10000) {
        out.push_back(static_cast<char16_t>(point));
        return;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives the pair 0xD83D, 0xDE00.
    point -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
}

void AppendUtf8(std::string& out, char16_t unit) {
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

// The code page's characters above ASCII lie in three 256-unit pages: Latin-1
// (U+00xx), Cyrillic (U+04xx) and punctuation and symbols (U+20xx, U+21xx).
struct ReversePages {
    // Four pages, numbered by PageOf and indexed by the low byte of the unit. Each slot holds the
    // code page byte or kUnmappable.
    std::array<std::array<char, 256>, 4> bytes{};
    static constexpr int PageOf(char16_t unit) {
        switch (unit >> 8) {
            case 0x00:
                return 0;
            case 0x04:
                return 1;
            case 0x20:
                return 2;
            case 0x21:
                return 3;
            default:
                return -1;
        }
    }
};

constexpr ReversePages kReversePages = [] {
    ReversePages pages;
    // Units that get no entry below keep kUnmappable from this fill.
    for (auto& page : pages.bytes)
        page.fill(kUnmappable);
    for (int ascii = 0; ascii < 0x80; ++ascii)
        pages.bytes[0][ascii] = static_cast<char>(ascii);
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
        const char16_t unit = kUpperHalf[i];
        // Slot i of kUpperHalf is byte 0x80 + i. The unassigned slot is skipped, so no unit maps
        // to that byte.
        if (unit != kUnassigned)
            pages.bytes[ReversePages::PageOf(unit)][unit & 0xFF] = static_cast<char>(0x80 + i);
    }
    return pages;
}();

}  // namespace

char Cp1251FromUnit(char16_t unit) {
    const int page = ReversePages::PageOf(unit);
    // Units outside the four pages, surrogate halves among them, give kUnmappable without a table
    // lookup.
    return page < 0 ? kUnmappable : kReversePages.bytes[page][unit & 0xFF];
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i++]);
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        }
        const LeadRule rule = RuleFor(lead);
        // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or three
        // continuations.
        char32_t point = lead & (0x3F >> rule.continuations);
        int taken = 0;
        while (taken < rule.continuations && i < utf8.size()) {
            const auto byte = static_cast<unsigned char>(utf8[i]);
            const bool fits = taken == 0 ? IsContinuation(byte, rule.secondLow, rule.secondHigh)
                                         : IsContinuation(byte);
            // A byte that does not fit is not consumed, so it starts the next character. Example:
            // E2 82 41 gives one U+FFFD, then "A".
            if (!fits) break;
            point = (point << 6) | (byte & 0x3F);
            ++taken;
            ++i;
        }
        // A lead byte with no rule also lands in the else branch, as one U+FFFD for its single
        // byte.
        if (rule.continuations > 0 && taken == rule.continuations) {
            AppendCodePoint(out, point);
        } else {
            out.push_back(kReplacement);  // the bytes taken so far are one maximal subpart
        }
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead < 0x80) continue;
        const LeadRule rule = RuleFor(lead);
        // The remaining length is checked before the continuations are read, so a character cut
        // short at the end fails without reading past the text.
        if (rule.continuations == 0 ||
            text.size() - i < static_cast<std::size_t>(rule.continuations))
            return false;
        for (int taken = 0; taken < rule.continuations; ++taken) {
            const auto byte = static_cast<unsigned char>(text[i++]);
            const bool fits = taken == 0 ? IsContinuation(byte, rule.secondLow, rule.secondHigh)
                                         : IsContinuation(byte);
            if (!fits) return false;
        }
    }
    return true;
}

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    // Ill-formed UTF-8 arrives here as U+FFFD, which lies in no page, so it also becomes
    // kUnmappable.
    for (char16_t unit : Utf8ToUtf16(utf8))
        out.push_back(Cp1251FromUnit(unit));
    return out;
}

std::string Cp1251ToUtf8(std::string_view text) {
    std::string out;
    // One input byte can become up to three UTF-8 bytes, so the string may still grow past this
    // reserve.
    out.reserve(text.size() * 2);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        char16_t unit = byte < 0x80 ? char16_t{byte} : kUpperHalf[byte - 0x80];
        // Byte 0 also reads as kUnassigned, from the ASCII half, so it is kept as a zero rather
        // than replaced.
        if (unit == kUnassigned && byte != 0) unit = kReplacement;
        AppendUtf8(out, unit);
    }
    return out;
}

}  // namespace kavrena
