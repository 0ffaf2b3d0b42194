/*
 * Draws hidden temporary names from a fixed prefix, twelve letters or digits and a fixed suffix,
 * and recognises such names again. IsTemporaryName accepts exactly the names of that length whose
 * middle part uses only that alphabet.
 */
#include "platform/TemporaryName.h"

#include <random>
#include <string_view>

#include "platform/File.h"

namespace kavrena {
namespace {

constexpr std::string_view kTemporaryPrefix = ".kavrena-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kUniqueLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
// 36 letters in 12 places give 36^12 names.
constexpr std::size_t kUniqueLength = 12;

}  // namespace

std::string NewTemporaryName() {
    // A new random_device is opened on each call, so no generator state is shared between callers.
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, kUniqueLetters.size() - 1);
    std::string name(kTemporaryPrefix);
    for (std::size_t i = 0; i < kUniqueLength; ++i)
        name.push_back(kUniqueLetters[pick(random)]);
    return name.append(kTemporarySuffix);
}

bool IsTemporaryName(std::string_view name) {
    // The length must be exactly 9 + 12 + 4 = 25 characters, so a journal name with the same
    // prefix never matches.
    if (name.size() != kTemporaryPrefix.size() + kUniqueLength + kTemporarySuffix.size() ||
        !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    const std::string_view unique = name.substr(kTemporaryPrefix.size(), kUniqueLength);
    return unique.find_first_not_of(kUniqueLetters) == std::string_view::npos;
}

}  // namespace kavrena
