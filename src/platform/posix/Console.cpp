#include <cstdio>

#include "platform/Console.h"

namespace kavrena {

bool WriteText(Stream stream, std::string_view utf8) {
    std::FILE* const file = stream == Stream::Output ? stdout : stderr;
    return std::fwrite(utf8.data(), 1, utf8.size(), file) == utf8.size();
}

// File names are bytes here: whatever the argument holds is the name.
std::filesystem::path PathFromArgument(std::string_view utf8) {
    return std::filesystem::path(utf8);
}

std::string PathText(const std::filesystem::path& path) {
    return path.native();
}

}  // namespace kavrena
