#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrena {

using Sha256Digest = std::array<std::uint8_t, 32>;

// What the journal keeps of the bytes a store wrote: enough to know them again, not to
// hold them twice.
Sha256Digest Sha256(std::string_view bytes);
std::string HexOf(const Sha256Digest& digest);

// The digest of bytes of a known length, its trailing zero bytes left out: two runs of the
// same length have the same digest exactly when they are the same bytes, and a tag's
// padding costs nothing to hash.
Sha256Digest DigestOfSized(std::string_view bytes);

}  // namespace kavrena
