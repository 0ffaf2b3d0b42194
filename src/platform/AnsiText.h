#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrena {

// Tag text: single bytes of code page 1251; zero bytes may stand inside it.

// Removes bytes 0..32 at both ends; bytes of 128 and above always stay.
std::string Trim(std::string_view text);
std::string TrimRight(std::string_view text);

// Leading spaces, an optional sign, then decimal digits or a hexadecimal prefix
// ("$", "x", "X", "0x", "0X") and hex digits; the text ends at its first zero byte
// and nothing else may follow the digits.
std::optional<std::int32_t> TextToInt(std::string_view text);

}  // namespace kavrena
