#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/Console.h"
#include "platform/win32/WideText.h"

namespace kavrena {
namespace {

// A console takes UTF-16 through WriteConsoleW and shows it whatever its code page; bytes
// written to it would be read in that code page.
bool WriteToConsole(HANDLE console, std::string_view utf8) {
    const std::wstring wide = WideFromUtf8(utf8);
    std::size_t done = 0;
    while (done < wide.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

bool WriteText(Stream stream, std::string_view utf8) {
    std::FILE* const file = stream == Stream::Output ? stdout : stderr;
    const HANDLE handle =
        GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // What went through the C stream before must come out first.
        std::fflush(file);
        if (WriteToConsole(handle, utf8)) return true;
    }
    return std::fwrite(utf8.data(), 1, utf8.size(), file) == utf8.size();
}

std::filesystem::path PathFromArgument(std::string_view utf8) {
    return std::filesystem::path(WideFromUtf8(utf8));
}

std::string PathText(const std::filesystem::path& path) {
    return Utf8FromWide(path.native());
}

}  // namespace kavrena
