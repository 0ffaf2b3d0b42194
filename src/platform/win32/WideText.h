#pragma once

#include <string>
#include <string_view>

namespace kavrena {

// Between UTF-8 and the UTF-16 of the wide Windows functions; what cannot be converted
// (ill-formed UTF-8, a lone surrogate) becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace kavrena
