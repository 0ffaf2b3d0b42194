#pragma once

#include <filesystem>
#include <string>

namespace kavrena {

// The path as the wide file functions take it at any length: made absolute ("..", "." and
// "/" resolved), with "\\?\" in front ("\\?\UNC\" for a network share). Without that prefix
// they refuse paths of more than 260 characters. Empty for an empty path.
std::wstring LongPath(const std::filesystem::path& path);

}  // namespace kavrena
