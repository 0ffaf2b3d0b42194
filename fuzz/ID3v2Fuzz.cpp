// TID3v2: Load then Store on any bytes. The store writes a version 3 tag in front of the
// bytes that followed the old tag, and storing its result again gives the same bytes.
// The first store may change fields on purpose (frames it does not know are dropped,
// encodings become single-byte text), so what is compared is the second round trip:
// it must give back the first one's result, except where a reader cannot get back a
// field as it was stored (see NextID3v2Read).

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "ID3v2/ID3v2.h"

namespace {

using namespace kavrena;
using namespace kavrena::fuzz;

constexpr std::int64_t kRebuiltTagSize = 4096;

const WorkFile& Song() {
    static const WorkFile file("song.mp3");
    return file;
}

void CheckTooShortFileIsLeftAlone(const std::string& input) {
    const WorkFile& song = Song();
    song.Write(input);
    TID3v2 tag;
    Check(!tag.Load(song.Path()) && !tag.Exists, "Load took a file shorter than a header", input);
    Check(!tag.Store(song.Path()), "Store wrote into a file shorter than a header", input);
    Check(song.Read() == input && !song.TemporaryLeft(), "a failed Store changed the file", input);
}

// The new tag stands in front of exactly the bytes that followed the old one. A tag that
// fitted keeps its room; anything else is rebuilt with a tag of at least 4096 bytes.
void CheckAudioKept(std::string_view before, std::string_view after, std::string_view input) {
    const std::int64_t audioStart = FindHeadTag(before).audioStart;
    const std::int64_t written = WrittenTagLength(after);
    Check(written >= 10, "Store wrote no version 3 header", input);
    Check(written == audioStart || written >= kRebuiltTagSize,
          "the new tag neither took the old room nor was rebuilt", input);
    Check(after.substr(static_cast<std::size_t>(written)) ==
              before.substr(static_cast<std::size_t>(audioStart)),
          "the bytes after the tag changed", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.size() < kTagHeaderSize) {
        CheckTooShortFileIsLeftAlone(input);
        return 0;
    }
    const WorkFile& song = Song();
    std::string before = input;
    std::optional<StoredFields> stored;
    for (int round = 0; round < 3; ++round) {
        song.Write(before);
        TID3v2 tag;
        Check(tag.Load(song.Path()), "Load failed on a file of ten bytes or more", input);
        Check(tag.Exists == FindHeadTag(before).marked,
              "Load saw a tag where there is none, or missed one", input);
        if (stored)
            Check(FieldsOf(tag) == NextID3v2Read(*stored), "a stored field came back changed",
                  input);
        Check(tag.Store(song.Path()), "Store failed on a writable file", input);
        Check(!song.TemporaryLeft(), "Store left a temporary file", input);
        const std::string after = song.Read();
        CheckAudioKept(before, after, input);
        if (stored && NextID3v2Read(*stored) == *stored) {
            Check(after == before, "storing the stored tag again changed the file", input);
            return 0;
        }
        stored = FieldsOf(tag);
        before = after;
    }
    Broken("storing again never stopped changing the file", input);
}
