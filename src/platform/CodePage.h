#pragma once

#include <string>
#include <string_view>

namespace kavrena {

// Code page 1251 is built in, so tags read the same whatever the machine's locale.
constexpr char kUnmappable = '?';

// One UTF-16 code unit to a byte of code page 1251; "?" when the code page has no
// such character (a lone surrogate half included).
char Cp1251FromUnit(char16_t unit);

// UTF-8 to UTF-16 code units; each maximal ill-formed subsequence becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Whether the bytes are well-formed UTF-8 throughout.
bool IsUtf8(std::string_view text);

// UTF-8 to code page 1251, each UTF-16 unit converted alone, so a character outside
// the Basic Multilingual Plane gives "??".
std::string Utf8ToCp1251(std::string_view utf8);

// For showing tag text on a terminal or in a window; the unassigned byte 0x98 shows as U+FFFD.
std::string Cp1251ToUtf8(std::string_view text);

}  // namespace kavrena
