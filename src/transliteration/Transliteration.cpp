#include "transliteration/Transliteration.h"

#include <algorithm>
#include <cstdint>

namespace kavrena {
namespace {

constexpr std::int8_t kCopied = -1;

// Each source is one byte and no two rows share one, so a lookup by byte value gives
// exactly what scanning the rows in order would.
constexpr std::array<std::int8_t, 256> kRowOfByte = [] {
    std::array<std::int8_t, 256> rows{};
    rows.fill(kCopied);
    for (std::size_t row = 0; row < TranslitTable.size(); ++row) {
        const auto byte = static_cast<unsigned char>(TranslitTable[row].Source[0]);
        if (rows[byte] == kCopied) rows[byte] = static_cast<std::int8_t>(row);
    }
    return rows;
}();

}  // namespace

std::string Transliterate(std::string_view source) {
    constexpr std::size_t kLongestReplacement = 3;
    std::string result(source.size() * kLongestReplacement, '\0');
    char* out = result.data();
    for (char c : source) {
        const std::int8_t row = kRowOfByte[static_cast<unsigned char>(c)];
        if (row == kCopied) {
            *out++ = c;
        } else {
            const std::string_view replacement =
                TranslitTable[static_cast<std::size_t>(row)].Replacement;
            out = std::copy(replacement.begin(), replacement.end(), out);
        }
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

}  // namespace kavrena
