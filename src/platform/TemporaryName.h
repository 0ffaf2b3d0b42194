#pragma once

#include <string>

namespace kavrena {

// A new unique hidden name for a temporary file, which IsTemporaryName knows again: both
// systems' file layers use it, so that either recognises the other's leftovers.
std::string NewTemporaryName();

// A name taken already is drawn again this often before the creation gives up.
constexpr int kTemporaryNameAttempts = 100;

}  // namespace kavrena
