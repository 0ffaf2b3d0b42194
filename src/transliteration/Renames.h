#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "platform/WriteObserver.h"
#include "transliteration/Schemes.h"

namespace kavrena {

// Names of files and folders in Latin letters. A name is read as UTF-8 when it is valid
// UTF-8 (a character code page 1251 lacks stays as it is), else as code page 1251 bytes;
// the new name is UTF-8. What FAT32 and exFAT refuse is replaced, since the files go to
// such sticks: `<>:/\|?*` and control characters by "_", `"` by "'"; trailing dots and
// spaces are dropped, as Windows drops them; a name left empty is "_".

// `name`: the bytes of one name, as PathText gives them. A file keeps its extension (from
// the last dot on) as it is.
std::string LatinName(std::string_view name, const TranslitOptions& options, bool keepExtension);

// " (2)", " (3)", ... before the extension, for a name already taken.
std::string NumberedName(std::string_view name, int number, bool keepExtension);

// A name for people, in UTF-8 and quotes: read as LatinName reads it, control characters
// spelled out.
std::string QuotedName(std::string_view name);

// Names a preview has promised to earlier files, which nothing on the disk holds yet.
using PromisedNames = std::set<std::filesystem::path>;

struct RenameResult {
    std::filesystem::path to;  // the new path; empty when the name stays or it failed
    std::string error;         // why it was not renamed (UTF-8, Russian)
};

// Gives the file or folder at `path` its Latin name, in the same folder, never over anything:
// a name taken gets a number. Each rename is told to `journal` first. With `preview`, nothing
// is renamed: the name it would get is found and promised.
RenameResult RenameToLatin(const std::filesystem::path& path, bool folder,
                           const TranslitOptions& options, WriteObserver* journal,
                           PromisedNames* preview = nullptr);

}  // namespace kavrena
