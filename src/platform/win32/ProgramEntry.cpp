// wmain: the arguments as the system holds them, in UTF-16. Through main they would come in
// the ANSI code page, where a Cyrillic name not of that code page turns into "?".

#include "platform/ProgramEntry.h"
#include "platform/win32/WideText.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(kavrena::Utf8FromWide(argv[i]));
    return kavrena::ProgramMain(arguments);
}
