#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kavrena {

enum class Stream { Output, Errors };

// Writes UTF-8 text to standard output or standard error. A console shows it in its own
// characters whatever its code page; a file or a pipe gets the bytes. False when it did not
// get through.
bool WriteText(Stream stream, std::string_view utf8);

// A command-line argument, in UTF-8, as a path: never through the machine's code page.
std::filesystem::path PathFromArgument(std::string_view utf8);
// A path as UTF-8 text for the terminal (a name that is no UTF-8 keeps its bytes where the
// system names files in bytes; a lone UTF-16 surrogate becomes U+FFFD).
std::string PathText(const std::filesystem::path& path);

}  // namespace kavrena
