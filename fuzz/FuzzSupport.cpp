/*
 * Gives the fuzz targets their shared ground: a work folder per process, made on first use under
 * KAVRENA_FUZZ_TMP, /dev/shm or the temporary directory, which holds the WorkFile files and is
 * swept of folders whose process has ended. Broken and Check print what failed with the input in
 * hex and abort. FindHeadTag, FindEndTags and WrittenTagLength read the ID3v2 header, the ID3v1
 * record and the Lyrics3 v2 block straight from bytes, and FindEndTags relies on FindHeadTag to
 * reject a block that starts inside the ID3v2 tag. NextID3v1Store and NextID3v2Read predict what a
 * second store or read does, so a target can compare two runs.
 */
#include "FuzzSupport.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "platform/AnsiText.h"

namespace kavrena::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kRecordSize = 128;
// Six digits of block length followed by "LYRICS200", as FindEndTags reads them.
constexpr std::int64_t kTrailerSize = 15;
constexpr std::string_view kRecordMarker = "TAG";
constexpr std::string_view kTrailerMarker = "LYRICS200";
constexpr std::string_view kBlockBegin = "LYRICSBEGIN";
// A three-letter identifier followed by a five-digit size.
constexpr std::int64_t kFieldHeaderSize = 8;

struct RecordField {
    std::size_t offset;
    std::size_t width;
    std::string_view carriedBy;  // the Lyrics3 field that holds it in full
};
// Each field sits 30 bytes after the one before it, following the three-byte "TAG" marker.
constexpr RecordField kTitle{3, 30, "ETT"};
constexpr RecordField kArtist{33, 30, "EAR"};
constexpr RecordField kAlbum{63, 30, "EAL"};
constexpr std::size_t kComment = 97;
// The comment runs from 97 to 126; in version 1.1 byte 125 is zero and byte 126 holds the track.
constexpr std::size_t kTrackMark = 125;
constexpr std::size_t kTrack = 126;

// Frame bytes a reader keeps, less the encoding byte, and what a store puts in front of
// the comment and the link.
constexpr std::size_t kKeptText = 499;
constexpr std::size_t kCommentPrefix = 4;  // "eng" and the empty description's zero byte
constexpr std::size_t kLinkPrefix = 1;     // the empty description's zero byte

constexpr std::string_view kFolderPrefix = "kavrena-fuzz-";

// libFuzzer ends a run without the exit handlers, so a folder cannot remove itself: each
// process removes those whose process is gone.
void RemoveFoldersOfEndedProcesses(const fs::path& base) {
    std::error_code error;
    for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kFolderPrefix)) continue;
        const long pid = std::strtol(name.c_str() + kFolderPrefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

fs::path MakeWorkFolder() {
    fs::path base = fs::temp_directory_path();
    // The environment variable wins, then /dev/shm when it is a writable directory, else the
    // system temporary directory.
    if (const char* chosen = std::getenv("KAVRENA_FUZZ_TMP")) {
        base = chosen;
    } else if (std::error_code error;
               fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) {
        base = "/dev/shm";
    }
    RemoveFoldersOfEndedProcesses(base);
    const fs::path folder = base / (std::string(kFolderPrefix) + std::to_string(::getpid()));
    std::error_code error;
    // Clears a folder left by an earlier process that had the same id, so create_directory cannot
    // find it already there.
    fs::remove_all(folder, error);
    if (!fs::create_directory(folder, error))
        Broken("cannot make the work folder " + folder.string());
    return folder;
}

const fs::path& WorkFolder() {
    // A function-local static, so the folder is made, and the sweep run, once per process on first
    // use.
    static const fs::path folder = MakeWorkFolder();
    return folder;
}

// Unsigned, so bytes from 0x80 up compare as 128 to 255; there is no bounds check, so callers test
// the length first.
std::uint8_t Byte(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

// The field keeps its width, with the bytes TrimRight drops replaced by zero bytes, so the record
// stays 128 bytes long.
void TrimFieldRight(std::string& record, std::size_t offset, std::size_t width) {
    std::string field = TrimRight(std::string_view(record).substr(offset, width));
    field.resize(width, '\0');
    record.replace(offset, width, field);
}

// The fields of a block as a store writes it, by identifier.
std::map<std::string, std::string_view> FieldsOfBlock(std::string_view block) {
    std::map<std::string, std::string_view> fields;
    std::int64_t position = std::ssize(kBlockBegin);
    const std::int64_t fieldsEnd = std::ssize(block) - kTrailerSize;
    while (position + kFieldHeaderSize <= fieldsEnd) {
        const auto at = static_cast<std::size_t>(position);
        const auto size = TextToInt(block.substr(at + 3, 5));
        if (!size || *size < 0 || position + kFieldHeaderSize + *size > fieldsEnd) break;
        fields[std::string(block.substr(at, 3))] =
            block.substr(at + kFieldHeaderSize, static_cast<std::size_t>(*size));
        position += kFieldHeaderSize + *size;
    }
    return fields;
}

std::string KeptText(const std::string& text, std::size_t prefix) {
    // A comment keeps 495 bytes (499 less 4) before trimming.
    return Trim(std::string_view(text).substr(0, kKeptText - prefix));
}

// A genre read back goes by its last ")" once more: a whole genre cut short by the slot may
// now have text after an inner one.
std::string KeptGenre(const std::string& genre) {
    // "(17)Rock" gives "Rock", while "(17)" stays whole because nothing follows its ")".
    const std::string kept = KeptText(genre, 0);
    const std::size_t close = kept.rfind(')');
    return close == std::string::npos || close + 1 == kept.size() ? kept : kept.substr(close + 1);
}

}  // namespace

// Calling WorkFolder here makes the folder first if no WorkFile was ever built.
void RemoveWorkFolder() {
    std::error_code ignored;
    fs::remove_all(WorkFolder(), ignored);
}

WorkFile::WorkFile(std::string_view name) : path_(WorkFolder() / name) {}

void WorkFile::Write(std::string_view bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream is tested after close, so a failure while flushing also counts.
    if (!out) Broken("cannot write the work file " + path_.string());
}

std::string WorkFile::Read() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) Broken("cannot read the work file " + path_.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Looks for any entry in the folder that starts with ".kavrena-", not only one tied to this file;
// a listing error reads as none left.
bool WorkFile::TemporaryLeft() const {
    std::error_code error;
    for (fs::directory_iterator it(path_.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(".kavrena-")) return true;
    }
    return false;
}

void Broken(std::string_view what, std::string_view bytes) {
    std::fprintf(stderr, "\n*** broken: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!bytes.empty()) std::fprintf(stderr, "*** bytes: %s\n", Hex(bytes).c_str());
    // abort, not exit, so that libFuzzer records the input as a crash.
    std::abort();
}

void Check(bool holds, std::string_view what, std::string_view bytes) {
    if (!holds) Broken(what, bytes);
}

std::string Hex(std::string_view bytes, std::size_t limit) {
    std::string out;
    // Two hex digits, a space and the terminating zero.
    char digits[4];
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(digits, sizeof digits, "%02X ", Byte(bytes, i));
        out += digits;
    }
    // For example, 300 bytes print as 256 pairs followed by "... (300 bytes)".
    if (bytes.size() > limit) out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

namespace {

// Takes the block without its trailer and requires the fields to fill it exactly. A header that
// would cross the end, or a size that does not parse or is negative, fails. A size of 0 still
// advances by 8, so the loop ends.
bool FieldsEndExactly(std::string_view block) {
    std::int64_t position = std::ssize(kBlockBegin);
    while (position < std::ssize(block)) {
        if (position + kFieldHeaderSize > std::ssize(block)) return false;
        const auto size = TextToInt(block.substr(static_cast<std::size_t>(position) + 3, 5));
        if (!size || *size < 0) return false;
        position += kFieldHeaderSize + *size;
    }
    return position == std::ssize(block);
}

}  // namespace

EndTags FindEndTags(std::string_view file) {
    const auto size = std::ssize(file);
    EndTags tags;
    // The record is the last 128 bytes, and only when they begin with "TAG".
    tags.record = size >= kRecordSize && file.substr(size - kRecordSize, 3) == kRecordMarker;
    const std::int64_t blockEnd = tags.record ? size - kRecordSize : size;
    tags.cut = blockEnd;
    // By default 143 bytes from the end, the record plus a trailer. It drops to the block start
    // whenever the trailer points further back, even when that block is then rejected.
    tags.lowestRead = size - kRecordSize - kTrailerSize;
    const std::int64_t trailer = blockEnd - kTrailerSize;
    if (trailer < 0 || file.substr(static_cast<std::size_t>(trailer) + 6, 9) != kTrailerMarker)
        return tags;
    const std::int32_t length =
        TextToInt(file.substr(static_cast<std::size_t>(trailer), 6)).value_or(0);
    if (length <= 0) return tags;
    // The length does not count the trailer. For example, a 1000-byte file with a record has its
    // trailer at 857, and a length of 200 puts the block at 657.
    const std::int64_t start = trailer - length;
    tags.lowestRead = std::min(tags.lowestRead, start);
    if (start < 0 || start + std::ssize(kBlockBegin) > size ||
        file.substr(static_cast<std::size_t>(start), kBlockBegin.size()) != kBlockBegin) {
        return tags;
    }
    // A block starts behind the ID3v2 tag, and its fields end exactly at its trailer.
    if (start < FindHeadTag(file).declaredEnd ||
        !FieldsEndExactly(file.substr(static_cast<std::size_t>(start),
                                      static_cast<std::size_t>(trailer - start))))
        return tags;
    tags.block = true;
    tags.cut = start;
    return tags;
}

HeadTag FindHeadTag(std::string_view file) {
    HeadTag tag;
    if (file.size() < kTagHeaderSize || !file.starts_with("ID3")) return tag;
    tag.marked = true;
    tag.version = Byte(file, 3);
    // Size bytes are not masked to seven bits. 00 00 1F 76 gives 31 << 7 + 118 = 4086, plus the
    // 10-byte header makes 4096, and a footer flag (0x10 in byte 5) adds 10 more.
    tag.declaredEnd = (std::int64_t{Byte(file, 6)} << 21) + (std::int64_t{Byte(file, 7)} << 14) +
                      (std::int64_t{Byte(file, 8)} << 7) + Byte(file, 9) + 10 +
                      ((Byte(file, 5) & 0x10) ? 10 : 0);
    tag.audioStart = tag.declaredEnd <= std::ssize(file) ? tag.declaredEnd : 0;
    return tag;
}

std::int64_t WrittenTagLength(std::string_view file) {
    // Needs exactly version 3, revision 0 and no flags, and rejects any size byte with its top bit
    // set; the same 00 00 1F 76 gives 4096.
    if (file.size() < kTagHeaderSize || !file.starts_with(std::string_view("ID3\x03\x00\x00", 6)))
        return -1;
    std::int64_t size = 0;
    for (std::size_t i = 6; i < kTagHeaderSize; ++i) {
        if (Byte(file, i) & 0x80) return -1;
        size = (size << 7) | Byte(file, i);
    }
    return size + std::int64_t{kTagHeaderSize};
}

std::optional<std::string> NextID3v1Store(std::string_view file) {
    const EndTags tags = FindEndTags(file);
    // Aborts when there is no record, since a store always writes one.
    Check(tags.record, "a store left no ID3v1 record at the end", file);
    const auto recordStart = static_cast<std::size_t>(std::ssize(file) - kRecordSize);
    const std::string_view block =
        tags.block ? file.substr(static_cast<std::size_t>(tags.cut),
                                 recordStart - static_cast<std::size_t>(tags.cut))
                   : std::string_view();
    const std::map<std::string, std::string_view> carried = FieldsOfBlock(block);

    // A long field whose first bytes are blank is written as it is and read back trimmed
    // at both ends, so the next store cuts the record's field from other bytes: what it
    // writes cannot be told from these bytes alone.
    for (const char* id : {"EAL", "EAR", "ETT", "INF"}) {
        const auto field = carried.find(id);
        if (field != carried.end() && !field->second.empty() && Byte(field->second, 0) <= 32)
            return std::nullopt;
    }

    std::string next(file.substr(0, static_cast<std::size_t>(tags.cut)));
    // A block whose only field is IND is treated as the empty block and dropped by the next store.
    if (tags.block && !(carried.size() == 1 && carried.contains("IND"))) next += block;

    std::string record(file.substr(recordStart));
    const std::uint8_t mark = Byte(record, kTrackMark);
    const std::uint8_t track = Byte(record, kTrack);
    // A zero mark followed by a track, or a blank mark followed by a non-blank byte, reads back as
    // version 1.1.
    const bool versionOnePointOne = (mark == 0 && track != 0) || (mark == ' ' && track != ' ');
    const bool commentCarried = carried.contains("INF");
    // The mark stays only for a track of 0 whose comment the INF field carries in full.
    if (versionOnePointOne && (track != 0 || !commentCarried)) record[kTrackMark] = '\0';
    for (const RecordField& field : {kTitle, kArtist, kAlbum}) {
        if (!carried.contains(std::string(field.carriedBy)))
            TrimFieldRight(record, field.offset, field.width);
    }
    // A version 1.1 comment ends at 28 bytes, since the last two belong to the track.
    if (!commentCarried) TrimFieldRight(record, kComment, versionOnePointOne ? 28 : 30);
    return next + record;
}

bool UncoveredOlderTags(std::int64_t cutBefore, std::string_view after) {
    // A smaller cut means the store's new end tags began in front of where the old ones did.
    return FindEndTags(after).cut < cutBefore;
}

StoredFields FieldsOf(const TID3v2& tag) {
    // Aggregate initialisation, so this order must match the order of the members of StoredFields.
    return {tag.Title,    tag.Artist,  tag.Album,         tag.Year,     tag.Genre, tag.Comment,
            tag.Composer, tag.Encoder, tag.CopyrightText, tag.Language, tag.Link,  tag.Track};
}

StoredFields NextID3v2Read(const StoredFields& stored) {
    // The track passes through unchanged; only the text fields are cut and trimmed.
    StoredFields next = stored;
    for (std::string* text : {&next.title, &next.artist, &next.album, &next.year, &next.composer,
                              &next.encoder, &next.copyright, &next.language}) {
        *text = KeptText(*text, 0);
    }
    next.genre = KeptGenre(stored.genre);
    next.comment = KeptText(stored.comment, kCommentPrefix);
    next.link = KeptText(stored.link, kLinkPrefix);
    return next;
}

}  // namespace kavrena::fuzz
