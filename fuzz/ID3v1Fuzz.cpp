// TID3v1: Load then Store on any bytes. The bytes in front of the end tags are never
// touched, a record always ends the result, and storing the result again changes only
// what the formats force (see NextID3v1Store).

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "ID3v1/ID3v1.h"

namespace {

using namespace kavrena;
using namespace kavrena::fuzz;

const WorkFile& Song() {
    static const WorkFile file("song.mp3");
    return file;
}

std::string LoadAndStore(std::string_view before) {
    const WorkFile& song = Song();
    song.Write(before);
    TID3v1 tag;
    Check(tag.Load(song.Path()), "Load failed on a readable file", before);
    const EndTags ends = FindEndTags(before);
    Check(tag.Exists == ends.record, "Load saw a record where there is none, or missed one",
          before);
    Check(tag.LyricsExists == ends.block,
          "Load saw a Lyrics3 block where there is none, or missed one", before);
    Check(tag.Store(song.Path()), "Store failed on a writable file", before);
    Check(!song.TemporaryLeft(), "Store left a temporary file", before);
    std::string after = song.Read();
    const auto audio = static_cast<std::size_t>(ends.cut);
    Check(after.size() >= audio + 128 && after.compare(0, audio, before, 0, audio) == 0,
          "Store changed the bytes in front of the end tags", before);
    Check(FindEndTags(after).record, "Store left no record at the end", before);
    return after;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string before = input;
    std::string after = LoadAndStore(before);
    // Every round either uncovers older end tags, which costs them at least a trailer, or
    // brings the file nearer to where a store no longer changes it.
    const std::size_t rounds = 4 + input.size() / 15;
    for (std::size_t round = 0; round < rounds; ++round) {
        const std::string again = LoadAndStore(after);
        if (!UncoveredOlderTags(FindEndTags(before).cut, after)) {
            const std::optional<std::string> expected = NextID3v1Store(after);
            if (expected)
                Check(again == *expected, "a second store changed more than the formats force",
                      input);
        }
        if (again == after) return 0;
        before = std::move(after);
        after = again;
    }
    Broken("storing again never stopped changing the file", input);
}
