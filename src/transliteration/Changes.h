#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"

namespace kavrena {

// What a store does to a file beyond what was asked: the preview lists it all, a real run
// tells all but the transliteration itself.
enum class FactKind {
    Transliterated,  // a field becomes its Latin form
    Changed,         // a field loses or changes more than its letters
    Dropped,         // frames or Lyrics3 fields that are not written again
    Kept,            // frames carried on request
    Cut,             // an ID3v1 field longer than its room
    Lyrics,          // what becomes of the Lyrics3 block
    Unshown,         // bytes that readers show as other characters
    Renamed,         // the file or folder gets a Latin name
    Untouched,       // a tag the program cannot read, left as it is
};

struct Fact {
    FactKind kind;
    std::string text;  // one line, UTF-8, Russian
};

// Tag text for a terminal or a window: code page 1251 to UTF-8 in quotes, control bytes
// spelled out.
std::string Quoted(std::string_view text);
// UTF-8 text in double quotes, its control characters (and DEL, on request) as \xNN.
std::string QuotedUtf8(std::string_view utf8, bool escapeDelete = false);

// `before`: the transliterated fields as read, in the order of kTransliteratedID3v2Fields;
// `tag`: the handler as it will be stored.
// `letters`: also the fields that only change their letters (a preview tells them; a real
// run does not, and saves building their lines).
std::vector<Fact> ID3v2Facts(const TID3v2& tag, const std::array<std::string, 9>& before,
                             bool letters);

// `before`: title, artist and album as read; `fileHeldBlock`: a Lyrics3 block was read.
std::vector<Fact> ID3v1Facts(const TID3v1& tag, const std::array<std::string, 3>& before,
                             bool fileHeldBlock, bool letters);

}  // namespace kavrena
