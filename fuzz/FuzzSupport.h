#pragma once

// What the fuzz targets share: one work file per process, and the tags of a file as the
// formats define them, read from its bytes without the code under test.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ID3v2/ID3v2.h"

namespace kavrena::fuzz {

// A file in a folder of this process's own (on a memory file system where there is one,
// so the fsync of a rebuild costs nothing); the next process removes it once this one
// has ended.
class WorkFile {
  public:
    explicit WorkFile(std::string_view name);
    const std::filesystem::path& Path() const { return path_; }
    void Write(std::string_view bytes) const;
    std::string Read() const;
    // The rebuild's hidden temporary file must never outlive a store.
    bool TemporaryLeft() const;

  private:
    std::filesystem::path path_;
};

// For a process that ends normally: removes its work folder now.
void RemoveWorkFolder();

// Prints what broke, with the bytes concerned in hex, and aborts so that libFuzzer keeps
// the input.
[[noreturn]] void Broken(std::string_view what, std::string_view bytes = {});
void Check(bool holds, std::string_view what, std::string_view bytes = {});

// The ID3v1 record and the Lyrics3 v2 block in front of it: a block only when it begins
// behind the declared end of the ID3v2 tag and its fields fill it exactly.
struct EndTags {
    bool record = false;
    bool block = false;
    std::int64_t cut = 0;         // where the record, or the block in front of it, begins
    std::int64_t lowestRead = 0;  // the lowest byte a reader of these tags may look at
};
EndTags FindEndTags(std::string_view file);

// The ID3v2 tag at the start, sized the way this program sizes it: every size byte is
// taken whole, a byte with its top bit set included (a masking reader would put the end
// elsewhere), and a footer adds ten bytes.
struct HeadTag {
    bool marked = false;  // the file begins with "ID3"
    std::uint8_t version = 0;
    std::int64_t declaredEnd = 0;  // 0 without a marker
    std::int64_t audioStart = 0;   // the declared end when it lies within the file, else 0
};
HeadTag FindHeadTag(std::string_view file);

// A tag as this program writes it: version 3, no flags, synchsafe size. Its length, or
// -1 when the file does not begin with such a header.
std::int64_t WrittenTagLength(std::string_view file);

// What the next ID3v1 store does to a file whose end tags a store has just written.
// Only what the formats force changes:
// - A text field cut to its width may end in bytes of 32 or less; the next read trims
//   them, so the next store writes zero bytes there (a 30-byte cut ending in a space).
//   A field that the Lyrics3 block carries in full is cut afresh from it and stays.
// - A 30-byte comment whose 29th byte is a space and whose 30th is not reads back as a
//   version 1.1 record with that 30th byte as its track number; the next store writes
//   the zero byte that marks the track.
// - A block whose only content was blank (an image field of spaces) is written as an
//   empty block; the next store finds nothing in it worth keeping and drops it.
// Nothing when the block carries a long field that begins with blank bytes: the next read
// trims them, and the record's field is then cut from other bytes.
std::optional<std::string> NextID3v1Store(std::string_view file);

// A store that writes no block leaves its record right behind what stood in front of the
// old end tags; when that ends like a Lyrics3 block, the next read takes it as the file's
// own. True when the end tags of `after` begin before `cutBefore`, where the store began
// writing.
bool UncoveredOlderTags(std::int64_t cutBefore, std::string_view after);

// The twelve fields an ID3v2 store writes.
struct StoredFields {
    std::string title, artist, album, year, genre, comment, composer, encoder, copyright, language,
        link;
    std::uint16_t track = 0;
    bool operator==(const StoredFields&) const = default;
};
StoredFields FieldsOf(const TID3v2& tag);

// What the next ID3v2 read gives back of fields that were stored. A reader keeps the
// first 500 bytes of a frame (its encoding byte included) and trims the text; a store
// writes a field as it is. So a field longer than what is kept comes back cut ("eng" and
// the separator cost a comment 5 of them, the empty description a link 1), and a field
// with blank bytes at an end comes back trimmed: a genre keeps the spaces after its last
// ")", and a year cut to the first four characters of a recording time may end in one. A
// genre cut short is then read by its last ")" again.
StoredFields NextID3v2Read(const StoredFields& stored);

std::string Hex(std::string_view bytes, std::size_t limit = 256);

}  // namespace kavrena::fuzz
