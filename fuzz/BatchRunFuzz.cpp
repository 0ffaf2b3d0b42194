// The whole batch pass over a list of one selected file. The run reports a failure only
// for an ID3v2 tag it cannot read whole, which it leaves alone; the bytes between the ID3v2 tag it
// rewrites and the end tags it rewrites are the input's own; and running it again on its result
// changes only what the formats force (see NextID3v2Read and NextID3v1Store).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "transliteration/BatchRun.h"

namespace {

using namespace kavrena;
using namespace kavrena::fuzz;

class OneFile : public FileListSource {
  public:
    explicit OneFile(const WorkFile& file) : file_(file) {}
    int ItemCount() const override { return 1; }
    bool IsSelected(int) const override { return true; }
    std::filesystem::path ItemText(int) const override { return file_.Path().filename(); }
    std::filesystem::path Folder() const override { return file_.Path().parent_path(); }

  private:
    const WorkFile& file_;
};

const WorkFile& Song() {
    static const WorkFile file("песня 1.mp3");
    return file;
}

struct Round {
    std::string after;
    bool headWritten = false;
    StoredFields stored;    // what the ID3v2 pass loaded, transliterated and stored
    std::int64_t head = 0;  // the length of the ID3v2 tag the pass wrote, else 0
};

Round RunOnce(std::string_view before, std::string_view input) {
    const WorkFile& song = Song();
    song.Write(before);
    TID3v1 id3v1;
    TID3v2 id3v2;
    std::string message;
    const BatchResult result =
        TransliterateSelected(OneFile(song), id3v1, id3v2,
                              [&](const std::string& text, const std::string&) { message = text; });
    const std::string_view unreadable = UnreadableTagReason(id3v2);
    Check(result.selected == 1 && result.failures.size() == (unreadable.empty() ? 0u : 1u),
          "the run reported a failure of a file it can write", input);
    Check(unreadable.empty() || result.failures[0].reason.starts_with(unreadable),
          "a tag it cannot read was reported for another reason", input);
    Check((message == kAllDoneMessage) == unreadable.empty(),
          "the closing message does not say what happened", input);
    Check(!song.TemporaryLeft(), "the run left a temporary file", input);

    Round round{song.Read(), CanRewrite(id3v2), FieldsOf(id3v2), 0};
    if (round.headWritten) {
        round.head = WrittenTagLength(round.after);
        Check(round.head >= 10, "the ID3v2 pass wrote no version 3 header", input);
    }
    return round;
}

// The file as the ID3v2 pass left it, for the ID3v1 pass to work on: the new tag in front
// of what followed the old one. The ID3v1 pass wrote nothing in front of the end tags it
// found, so the new tag is still whole when they began behind it.
std::optional<std::string> AfterID3v2Pass(std::string_view before, const Round& round) {
    if (!round.headWritten) return std::string(before);
    const auto head = static_cast<std::size_t>(round.head);
    if (round.after.size() < head) return std::nullopt;
    return round.after.substr(0, head) +
           std::string(before.substr(static_cast<std::size_t>(FindHeadTag(before).audioStart)));
}

struct Middle {
    std::int64_t audioLength;  // up to the end tags, from the end of the new ID3v2 tag
    bool record;               // the ID3v1 pass found a record, so it wrote
};

// What lay between the tags when the ID3v1 pass began; nothing when the end tags it
// found, or wrote, began inside the new ID3v2 tag. The passes then work on the same bytes
// (a frame's text that reads as a record or a block where those are looked for), so the
// file has no audio between its tags to keep: only a file whose audio is shorter than the
// 143 bytes the end tags are looked for in, or whose Lyrics3 size points back into the
// ID3v2 tag, gets there.
std::optional<Middle> BetweenTheTags(std::string_view before, const Round& round) {
    const EndTags written = FindEndTags(round.after);
    if (round.headWritten && written.record && written.cut < round.head) return std::nullopt;
    const std::optional<std::string> middle = AfterID3v2Pass(before, round);
    if (!middle) return std::nullopt;
    const EndTags ends = FindEndTags(*middle);
    if (!ends.record) return Middle{std::ssize(*middle) - round.head, false};
    if (ends.cut < round.head) return std::nullopt;
    return Middle{ends.cut - round.head, true};
}

// What lies between the tags stays; a file without a record keeps its end as it was.
void CheckAudioKept(std::string_view before, const Round& round, const Middle& middle,
                    std::string_view input) {
    const auto audioStart =
        static_cast<std::size_t>(round.headWritten ? FindHeadTag(before).audioStart : 0);
    const std::string_view audio =
        before.substr(audioStart, static_cast<std::size_t>(middle.audioLength));
    const std::string_view rest =
        std::string_view(round.after).substr(static_cast<std::size_t>(round.head));
    if (middle.record) {
        Check(rest.starts_with(audio), "the bytes between the tags changed", input);
        Check(rest.size() >= audio.size() + 128 && FindEndTags(rest).record,
              "the record went missing", input);
    } else {
        Check(rest == before.substr(audioStart), "the end of a file without a record changed",
              input);
    }
}

// A tag declared longer than its file is left alone, until the end tags the ID3v1 pass
// wrote make the file long enough to hold it: the next run then rewrites it.
bool TagCameWithinTheFile(std::string_view before, const Round& round) {
    const HeadTag head = FindHeadTag(before);
    return !round.headWritten && head.marked && head.version >= 2 && head.version <= 4 &&
           head.declaredEnd > std::ssize(before) && head.declaredEnd <= std::ssize(round.after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string before = input;
    Round round = RunOnce(before, input);
    const std::size_t rounds = 4 + input.size() / 15;
    for (std::size_t count = 0; count < rounds; ++count) {
        const std::optional<Middle> middle = BetweenTheTags(before, round);
        if (!middle) return 0;
        CheckAudioKept(before, round, *middle, input);
        const Round again = RunOnce(round.after, input);
        if (!BetweenTheTags(round.after, again)) return 0;
        const std::string_view rest =
            std::string_view(round.after).substr(static_cast<std::size_t>(round.head));
        const std::string_view restAgain =
            std::string_view(again.after).substr(static_cast<std::size_t>(again.head));
        if (again.headWritten != round.headWritten) {
            Check(TagCameWithinTheFile(before, round),
                  "a second run changed its mind about the ID3v2 tag", input);
        } else if (!UncoveredOlderTags(middle->audioLength, rest)) {
            if (round.headWritten) {
                const StoredFields read = NextID3v2Read(round.stored);
                Check(again.stored == read, "a stored ID3v2 field came back changed", input);
                if (read == round.stored) {
                    Check(again.head == round.head &&
                              again.after.compare(0, static_cast<std::size_t>(again.head),
                                                  round.after, 0,
                                                  static_cast<std::size_t>(round.head)) == 0,
                          "the second ID3v2 pass changed the tag", input);
                }
            }
            if (FindEndTags(rest).record) {
                const std::optional<std::string> expected = NextID3v1Store(rest);
                if (expected)
                    Check(restAgain == *expected,
                          "a second run changed more than the formats force", input);
            } else {
                Check(restAgain == rest, "a second run changed the end of a file without a record",
                      input);
            }
        }
        if (again.after == round.after) return 0;
        before = std::move(round.after);
        round = again;
    }
    Broken("running again never stopped changing the file", input);
}
