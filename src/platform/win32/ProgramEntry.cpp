// wmain: the arguments as the system holds them, in UTF-16. Through main they would come in
// the ANSI code page, where a Cyrillic name not of that code page turns into "?".

#include "platform/ProgramEntry.h"
#include "platform/win32/WideText.h"

#include <string_view>

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::wstring_view argument = argv[i];
        // cmd hands "C:\Music\" over as C:\Music" (the backslash escapes the quote); no
        // Windows name holds a quote.
        if (argument.size() > 1 && argument.back() == L'"') argument.remove_suffix(1);
        arguments.push_back(kavrena::Utf8FromWide(argument));
    }
    return kavrena::ProgramMain(arguments);
}
