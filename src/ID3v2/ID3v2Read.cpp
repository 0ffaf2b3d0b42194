/*
 * Reads the ID3v2 tag at the start of a file and makes TID3v2's fields from it. TID3v2::Load reads
 * the ten header bytes straight over TagInfo's first fields and undoes a version 2 or 3 tag's
 * unsynchronisation. It then walks the frames: every header goes into TagInfo::Frames, but only
 * frames with a slot are read, at most 500 bytes each, after added bytes are skipped,
 * unsynchronisation undone and compression inflated. FillFields decodes the slots into code page
 * 1251 text. DecideFates then needs the filled Year and the same TagReader to mark each frame
 * written, dropped or, under KeepFrames, carried through CarryFrame.
 */
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <tuple>

#include "ID3v2/FrameCarry.h"
#include "ID3v2/ID3v2.h"
#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "platform/File.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// Bits of the tag header's flag byte.
constexpr std::uint8_t kUnsynchronisedFlag = 0x80;
constexpr std::uint8_t kFooterFlag = 0x10;
constexpr std::uint8_t kExtendedHeaderFlag = 0x40;
constexpr std::int64_t kFooterSize = 10;
// The most bytes of a frame's content kept in a slot; the walk also pads every accepted content to
// exactly this length.
constexpr std::size_t kSlotSize = 500;

// ReadHeader writes ten raw bytes over the start of TagInfo, so ID, Version, Revision, Flags and
// Size (3+1+1+1+4 bytes) must be contiguous and first.
static_assert(offsetof(TagInfo, Size) + sizeof(TagInfo::Size) == kTagHeaderSize,
              "the header fields must be the tag's first ten bytes, with no gap");

enum class SizeCoding { Plain, Synchsafe };

// Version 2.2 headers are six bytes (three of name, three of plain size) with no flags. Versions
// 2.3 and 2.4 use ten bytes and differ only in how the size is coded.
struct FrameLayout {
    std::size_t headerSize;
    std::size_t idSize;
    std::size_t sizeBytes;
    SizeCoding sizeCoding;
    bool hasFlags;
};

constexpr FrameLayout kLayoutV22{6, 3, 3, SizeCoding::Plain, false};
constexpr FrameLayout kLayoutV23{10, 4, 4, SizeCoding::Plain, true};
constexpr FrameLayout kLayoutV24{10, 4, 4, SizeCoding::Synchsafe, true};
// Offset of the format flag byte in a ten-byte frame header; the status byte sits just before it.
constexpr std::size_t kFlagByte = 9;

enum TextEncoding : unsigned char { kSingleByte = 0, kUtf16 = 1, kUtf16BigEndian = 2, kUtf8 = 3 };

// What a frame's second flag byte says about the bytes behind its header.
struct FrameFormat {
    // The added bytes are skipped before the content is read.
    std::int64_t addedBytes = 0;  // group, encryption method, lengths: stepped over
    bool compressed = false;
    bool encrypted = false;
    bool unsynchronised = false;
    bool dropped = false;
};

enum class FlagMeaning { Compressed, Encrypted, Grouped, Unsynchronised, DataLength, Dropped };

struct FormatFlag {
    unsigned char mask;
    std::int64_t addedBytes;  // in the order of this table
    FlagMeaning meaning;
};

// Added bytes add up in table order: flags 0x80|0x20 skip 4+1 = 5 bytes before the compressed
// data.
constexpr FormatFlag kFormatFlagsV23[] = {
    {0x80, 4, FlagMeaning::Compressed},  // the inflated size comes first
    {0x40, 1, FlagMeaning::Encrypted},
    {0x20, 1, FlagMeaning::Grouped},
};
// Flags 0x48 (grouped, compressed) skip one byte; flags 0x09 skip the four-byte data length and
// then inflate.
constexpr FormatFlag kFormatFlagsV24[] = {
    {0x80, 0, FlagMeaning::Dropped},  // no meaning in this version: nothing to go by
    {0x40, 1, FlagMeaning::Grouped},    {0x08, 0, FlagMeaning::Compressed},
    {0x04, 1, FlagMeaning::Encrypted},  {0x02, 0, FlagMeaning::Unsynchronised},
    {0x01, 4, FlagMeaning::DataLength},
};

template <std::size_t N>
FrameFormat FormatFrom(const FormatFlag (&table)[N], unsigned char flags) {
    FrameFormat format;
    for (const FormatFlag& flag : table) {
        if ((flags & flag.mask) == 0) continue;
        format.addedBytes += flag.addedBytes;
        format.compressed |= flag.meaning == FlagMeaning::Compressed;
        format.encrypted |= flag.meaning == FlagMeaning::Encrypted;
        format.unsynchronised |= flag.meaning == FlagMeaning::Unsynchronised;
        format.dropped |= flag.meaning == FlagMeaning::Dropped;
    }
    return format;
}

// Version 2.2 frames have no flags, so their content is read as it is. In version 4 the tag-wide
// unsynchronisation flag applies to each frame; in versions 2 and 3 it is undone on the whole tag
// before the walk.
FrameFormat FormatOf(const TagInfo& info, std::string_view header) {
    if (info.Version <= 2) return {};
    const auto flags = static_cast<unsigned char>(header[kFlagByte]);
    if (info.Version == 3) return FormatFrom(kFormatFlagsV23, flags);
    FrameFormat format = FormatFrom(kFormatFlagsV24, flags);
    format.unsynchronised |= (info.Flags & kUnsynchronisedFlag) != 0;
    return format;
}

// Synchsafe sizes drop each byte's top bit: bytes 00 00 02 01 give 2*128+1 = 257 synchsafe but 513
// plain.
std::uint32_t BigEndian(std::string_view bytes, SizeCoding coding = SizeCoding::Plain) {
    std::uint32_t value = 0;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        value =
            coding == SizeCoding::Synchsafe ? (value << 7) | (byte & 0x7F) : (value << 8) | byte;
    }
    return value;
}

// Frame names start with a capital letter, so the walk stops at padding, whose bytes are zero.
bool IsCapitalLetter(char c) {
    return c >= 'A' && c <= 'Z';
}

// Undoes unsynchronisation: every FF 00 becomes FF, also across the pieces it is fed in.
class Resynchroniser {
  public:
    // afterFF_ survives between calls, so a pair split across two pieces is still joined. Only one
    // zero after FF is dropped: FF 00 00 gives FF 00.
    void Append(std::string& out, std::string_view bytes) {
        for (char c : bytes) {
            if (afterFF_ && c == '\0') {
                afterFF_ = false;
                continue;
            }
            out.push_back(c);
            afterFF_ = c == '\xFF';
        }
    }

  private:
    bool afterFF_ = false;
};

// The tag's bytes: the file's first block, read once (the header and, in most tags, every
// frame's start), with reads beyond it going to the file, so a large picture is skipped,
// never read. An unsynchronised tag is instead held whole, resynchronised.
class TagReader {
  public:
    // The window holds the first min(file size, 4096) bytes. If that read comes up short, the
    // window is emptied and every read goes to the file.
    explicit TagReader(const File& file) : file_(&file), size_(file.Size()) {
        window_.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(size_, 0, kWindowSize)));
        if (file.ReadAt(0, window_) != std::ssize(window_)) window_.clear();
    }

    // From here on the tag is these bytes alone.
    void Replace(std::string bytes) {
        // size_ now equals the window length, so every read with a non-negative offset is served
        // from these bytes, and the file is no longer used.
        window_ = std::move(bytes);
        size_ = std::ssize(window_);
        file_ = nullptr;
    }

    std::int64_t ReadAt(std::int64_t offset, std::span<char> out) const {
        // Reads that fit the window are copied. Reads past it go to the file, unless the window is
        // the whole file; then they come back short. With a 4096-byte window of a 10000-byte file,
        // 10 bytes at 4090 come from the file, and 10 bytes at 100 are copied.
        const bool whole = std::ssize(window_) == size_;
        if (offset < 0 || (offset + std::ssize(out) > std::ssize(window_) && !whole))
            return file_->ReadAt(offset, out);
        const std::int64_t count =
            std::clamp<std::int64_t>(std::ssize(window_) - offset, 0, std::ssize(out));
        std::copy_n(window_.begin() + offset, count, out.begin());
        return count;
    }
    bool ReadExactAt(std::int64_t offset, std::span<char> out) const {
        return ReadAt(offset, out) == std::ssize(out);
    }
    std::int64_t Size() const { return size_; }

  private:
    static constexpr std::int64_t kWindowSize = 4096;
    const File* file_;
    std::int64_t size_;
    std::string window_;
};

// Where the frames begin: an extended header is stepped over (its size leaves out its own
// four bytes in version 3 and counts them in version 4).
std::int64_t FirstFramePosition(const TagReader& file, const TagInfo& info) {
    // Example: a version 3 extended-header size of 6 puts the first frame at 10+4+6 = 20, and
    // version 4 size bytes 00 00 00 0C put it at 10+12 = 22. A failed read returns the file size,
    // so the walk finds no frames. Version 2 is never stepped.
    if (info.Version == 2 || (info.Flags & kExtendedHeaderFlag) == 0) return kTagHeaderSize;
    std::string size(4, '\0');
    if (!file.ReadExactAt(kTagHeaderSize, size)) return file.Size();
    if (info.Version == 3) return kTagHeaderSize + 4 + std::int64_t{BigEndian(size)};
    return kTagHeaderSize + std::int64_t{BigEndian(size, SizeCoding::Synchsafe)};
}

constexpr std::size_t kNoSlot = kFrameSlots;

// Returns the table index, or kFrameSlots when the name is not there.
std::size_t SlotOf(std::string_view id, const TagInfo& info) {
    const auto& table = info.Version <= 2 ? FrameIdTableV22 : FrameIdTable;
    const auto found = std::find(table.begin(), table.end(), id);
    return static_cast<std::size_t>(found - table.begin());
}

// Inflates no more than a slot holds: a frame that claims gigabytes costs nothing.
class SlotInflater {
  public:
    // out_ is a fixed 500-byte buffer. Output is never written past it, and inflation is over once
    // the slot is full or the stream ends. If inflateInit failed, Feed returns false.
    SlotInflater() { ready_ = inflateInit(&stream_) == Z_OK; }
    ~SlotInflater() {
        if (ready_) inflateEnd(&stream_);
    }
    SlotInflater(const SlotInflater&) = delete;
    SlotInflater& operator=(const SlotInflater&) = delete;

    // Feeds the next piece of compressed data; false once the data is found broken.
    bool Feed(std::string_view data) {
        // Once done, further input is ignored and reported as fine.
        if (!ready_ || Done()) return ready_;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream_.avail_in = static_cast<uInt>(data.size());
        while (stream_.avail_in > 0 && !Done()) {
            stream_.next_out = reinterpret_cast<Bytef*>(out_.data() + produced_);
            stream_.avail_out = static_cast<uInt>(kSlotSize - produced_);
            const int result = inflate(&stream_, Z_NO_FLUSH);
            // produced_ is derived from what inflate left free in the slot, so it counts every
            // byte written so far.
            produced_ = kSlotSize - stream_.avail_out;
            if (result == Z_STREAM_END) ended_ = true;
            if (result != Z_OK && result != Z_STREAM_END) return false;
        }
        return true;
    }
    bool Done() const { return ended_ || produced_ == kSlotSize; }
    std::string Content() const { return out_.substr(0, produced_); }

  private:
    z_stream stream_{};
    bool ready_ = false;
    bool ended_ = false;
    std::size_t produced_ = 0;
    std::string out_ = std::string(kSlotSize, '\0');
};

struct FrameContent {
    std::string bytes;  // at most a slot's worth
    TagProblem problem = TagProblem::None;
};

// Reads the compressed bytes 4096 at a time, resynchronising each piece if needed, and stops
// reading once the slot is full. So a stream that yields 500 bytes is accepted whatever follows. A
// stream that ends early with fewer bytes is reported unreadable.
FrameContent InflatedContent(const TagReader& file, std::int64_t start, std::int64_t end,
                             bool unsynchronised) {
    constexpr std::int64_t kPiece = 4096;
    SlotInflater inflater;
    Resynchroniser resynchroniser;
    std::string raw;
    std::string piece;
    for (std::int64_t position = start; position < end && !inflater.Done(); position += kPiece) {
        const std::int64_t wanted = std::min(kPiece, end - position);
        raw.resize(static_cast<std::size_t>(wanted));
        const std::int64_t read = file.ReadAt(position, raw);
        if (read < 0) return {{}, TagProblem::ReadError};
        raw.resize(static_cast<std::size_t>(read));
        piece.clear();
        if (unsynchronised) {
            resynchroniser.Append(piece, raw);
        } else {
            piece = raw;
        }
        if (!inflater.Feed(piece)) return {{}, TagProblem::UnreadableCompressed};
        // A short read means the file ends; the check below then reports the content unreadable
        // unless the slot is already done.
        if (read < wanted) break;  // the file ends here
    }
    if (!inflater.Done()) return {{}, TagProblem::UnreadableCompressed};
    return {inflater.Content()};
}

// The content as the program keeps it: its first 500 bytes once the added bytes are stepped
// over, the unsynchronisation undone and the compression inflated.
FrameContent ReadContent(const TagReader& file, std::int64_t start, std::uint32_t size,
                         const FrameFormat& format) {
    if (format.encrypted) return {{}, TagProblem::EncryptedFrame};
    const std::int64_t dataStart = start + std::min<std::int64_t>(format.addedBytes, size);
    const std::int64_t dataEnd = start + std::int64_t{size};
    if (format.compressed) return InflatedContent(file, dataStart, dataEnd, format.unsynchronised);
    // Resynchronising at most halves the bytes.
    const std::int64_t wanted = std::int64_t{kSlotSize} * (format.unsynchronised ? 2 : 1);
    std::string raw(static_cast<std::size_t>(std::min(wanted, dataEnd - dataStart)), '\0');
    const std::int64_t read = file.ReadAt(dataStart, raw);
    if (read < 0) return {{}, TagProblem::ReadError};
    raw.resize(static_cast<std::size_t>(read));
    if (format.unsynchronised) raw = Resynchronised(raw);
    if (raw.size() > kSlotSize) raw.resize(kSlotSize);
    return {std::move(raw)};
}

std::size_t AcceptFrame(std::string_view id, std::string_view content, TagInfo& info);
void DecideFates(TID3v2& tag, const TagInfo& info, const TagReader& reader);

// One header read and at most one content read per frame of a kind the program keeps, and a
// jump: other frames are never read.
void WalkFrames(const TagReader& file, TagInfo& info, const FrameLayout& layout) {
    const std::int64_t end = std::min<std::int64_t>(TagSize(info), file.Size());
    std::string header(layout.headerSize, '\0');
    for (std::int64_t position = FirstFramePosition(file, info); position < end;) {
        if (!file.ReadExactAt(position, header) || !IsCapitalLetter(header[0])) return;
        const std::string_view id = std::string_view(header).substr(0, layout.idSize);
        const std::int64_t contentStart = position + std::ssize(header);
        const std::uint32_t size = BigEndian(
            std::string_view(header).substr(layout.idSize, layout.sizeBytes), layout.sizeCoding);
        const FrameFormat format = FormatOf(info, header);
        FrameSeen& seen = info.Frames.emplace_back();
        seen.id = id;
        seen.size = size;
        seen.position = position;
        if (layout.hasFlags) {
            seen.statusFlags = static_cast<std::uint8_t>(header[kFlagByte - 1]);
            seen.formatFlags = static_cast<std::uint8_t>(header[kFlagByte]);
        }
        // Only slot frames are read, and not those with version 4 flag 0x80.
        if (SlotOf(id, info) != kNoSlot && !format.dropped) {
            FrameContent content = ReadContent(file, contentStart, size, format);
            // A read error ends the walk. Other problems are recorded and the walk goes on, so a
            // later problem overwrites an earlier one.
            if (content.problem == TagProblem::ReadError) {
                info.Problem = content.problem;
                return;
            }
            if (content.problem != TagProblem::None) {
                info.Problem = content.problem;
            } else {
                // The content is padded with zeros to 500 bytes, so a 20-byte title gets 480
                // zeros; the decoders stop at the first zero.
                content.bytes.resize(kSlotSize, '\0');
                seen.slot = AcceptFrame(id, content.bytes, info);
            }
        }
        // A size that reaches past the tag's end moves position beyond `end`, and the loop stops.
        position = contentStart + std::int64_t{size};
    }
}

template <typename Walk>
void WithOpenFile(const fs::path& path, TagInfo& info, Walk walk) {
    // If the file cannot be opened, the walk is skipped and `info` stays as it was.
    File file;
    if (file.Open(path, OpenMode::ReadDenyWrite)) walk(file, info);
}

// Decoding stops at the first zero unit. Each other unit becomes one code page 1251 byte.
std::string UnitsToCp1251(const std::u16string& units) {
    std::string out;
    for (char16_t unit : units) {
        if (unit == 0) break;
        if ((unit & 0xFF) == 0xFF) continue;  // a byte-order mark, and with it every unit like it
        out.push_back(Cp1251FromUnit(unit));
    }
    return out;
}

// The units up to the first zero unit, which ends the text.
std::u16string Utf16Units(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    // An odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        const auto unit =
            static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

bool StartsWithBigEndianMark(std::string_view text) {
    return text.starts_with("\xFE\xFF");
}

// Text after its encoding byte, in code page 1251, not trimmed.
std::string DecodeUntrimmed(unsigned char encoding, std::string_view text) {
    switch (encoding) {
        case kUtf16:
            return UnitsToCp1251(Utf16Units(text, StartsWithBigEndianMark(text)));
        case kUtf16BigEndian:
            return UnitsToCp1251(Utf16Units(text, true));
        case kUtf8:
            return UnitsToCp1251(Utf8ToUtf16(text.substr(0, text.find('\0'))));
        default:
            return std::string(text);
    }
}

// The separator after a description: two zero bytes on a code-unit boundary for UTF-16,
// one zero byte otherwise. Returns the length of description and separator, or 0.
std::size_t DescriptionLength(std::string_view text, unsigned char encoding) {
    if (encoding == kUtf16 || encoding == kUtf16BigEndian) {
        for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
            if (text[i] == '\0' && text[i + 1] == '\0') return i + 2;
        }
        return 0;
    }
    const std::size_t zero = text.find('\0');
    return zero == std::string_view::npos ? 0 : zero + 1;
}

struct Described {
    std::string_view description;  // everything when no separator ends it
    std::string_view text;         // everything when no separator ends the description
};

// Example: COMM content 00 'e' 'n' 'g' 'd' 00 'h' 'i' with prefix 4 leaves "d" 00 "hi", so the
// description is "d" and the text is "hi". Empty content gives two empty views.
Described SplitDescribed(std::string_view content, std::size_t prefix) {
    if (content.empty()) return {};
    const auto encoding = static_cast<unsigned char>(content[0]);
    const std::string_view rest = content.substr(std::min(prefix, content.size()));
    const std::size_t length = DescriptionLength(rest, encoding);
    if (length == 0) return {rest, rest};
    const std::size_t separator = encoding == kUtf16 || encoding == kUtf16BigEndian ? 2 : 1;
    return {rest.substr(0, length - separator), rest.substr(length)};
}

constexpr std::size_t kCommentPrefix = 4;  // encoding byte and language
constexpr std::size_t kLinkPrefix = 1;     // encoding byte

// Which comment a reader would show: the user's own (no description) before any other, and
// players' bookkeeping ("iTunNORM" and the like) never.
enum class CommentRank { UsersOwn, Described, Bookkeeping };

// `content` must not be empty, since its first byte is read as the encoding.
CommentRank RankOf(std::string_view content) {
    const std::string description =
        DecodeUntrimmed(static_cast<unsigned char>(content[0]),
                        SplitDescribed(content, kCommentPrefix).description);
    if (description.empty()) return CommentRank::UsersOwn;
    return description.starts_with("iTun") ? CommentRank::Bookkeeping : CommentRank::Described;
}

// Only a strictly better rank replaces the held comment. A later comment with no description
// replaces a described one, and a second described one does not. RankOf(held) runs only when
// `held` is not empty.
bool TakesComment(std::string_view content, const std::string& held) {
    const CommentRank rank = RankOf(content);
    return rank != CommentRank::Bookkeeping && (held.empty() || rank < RankOf(held));
}

template <typename Source>
bool ReadHeader(const Source& file, TagInfo& info) {
    // The ten bytes go straight over TagInfo's header fields. FileSize is set even when the read
    // comes up short.
    const std::int64_t read =
        file.ReadAt(0, std::span(reinterpret_cast<char*>(&info), kTagHeaderSize));
    info.FileSize = file.Size();
    return read == static_cast<std::int64_t>(kTagHeaderSize);
}

// Versions 2 and below use the 2.2 layout, version 4 the synchsafe one, and any other version the
// 2.3 layout.
const FrameLayout& LayoutOf(const TagInfo& info) {
    if (info.Version <= 2) return kLayoutV22;
    return info.Version == 4 ? kLayoutV24 : kLayoutV23;
}

// Versions 2 and 3 unsynchronise the whole tag: undone before the walk, which then steps
// through the resynchronised bytes.
bool ResynchroniseWholeTag(TagReader& reader, const TagInfo& info) {
    // Version 4 is resynchronised frame by frame instead. The header is kept as stored, and only
    // the bytes after it are resynchronised. Frame positions found by the walk then refer to the
    // resynchronised bytes, and Carry later reads through the same reader, so both agree.
    if (info.Version > 3 || (info.Flags & kUnsynchronisedFlag) == 0) return true;
    std::string stored(static_cast<std::size_t>(TagSize(info)), '\0');
    if (!reader.ReadExactAt(0, stored)) return false;
    reader.Replace(stored.substr(0, kTagHeaderSize) +
                   Resynchronised(std::string_view(stored).substr(kTagHeaderSize)));
    return true;
}

}  // namespace

std::string Resynchronised(std::string_view bytes) {
    std::string out;
    // The output is never longer than the input, so this reserve is enough.
    out.reserve(bytes.size());
    Resynchroniser().Append(out, bytes);
    return out;
}

bool ReadTagHeader(const File& file, TagInfo& info) {
    return ReadHeader(file, info);
}

bool ReadTagHeader(const fs::path& path, TagInfo& info) {
    File file;
    return file.Open(path, OpenMode::ReadDenyWrite) && ReadTagHeader(file, info);
}

// Example: size bytes 00 00 02 01 give 257+10 = 267, and 277 when the footer flag is set.
std::int64_t DeclaredTagEnd(const TagInfo& info) {
    // Each size byte enters whole: a byte with its top bit set is not masked.
    std::int64_t size = (std::int64_t{info.Size[0]} << 21) + (std::int64_t{info.Size[1]} << 14) +
                        (std::int64_t{info.Size[2]} << 7) + info.Size[3] +
                        std::int64_t{kTagHeaderSize};
    if (info.Flags & kFooterFlag) size += kFooterSize;
    return size;
}

// Four bytes of at most 255 each, plus 20, stay well inside 32 bits. Zero marks a tag the file is
// too short to hold.
std::int32_t TagSize(const TagInfo& info) {
    const std::int64_t size = DeclaredTagEnd(info);
    return size > info.FileSize ? 0 : static_cast<std::int32_t>(size);
}

bool HasValidSizeBytes(const TagInfo& info) {
    return std::all_of(info.Size.begin(), info.Size.end(),
                       [](std::uint8_t byte) { return byte < 0x80; });
}

namespace {

// The header in `info` must already be read, since the walk's bounds and layout come from it. The
// version and size bytes are not checked here.
void WalkTag(const File& file, TagInfo& info, const FrameLayout& layout) {
    TagReader reader(file);
    if (!ResynchroniseWholeTag(reader, info)) {
        info.Problem = TagProblem::ReadError;
        return;
    }
    WalkFrames(reader, info, layout);
}

}  // namespace

void ReadFrames(const File& file, TagInfo& info) {
    WalkTag(file, info, info.Version == 4 ? kLayoutV24 : kLayoutV23);
}

void ReadFrames(const fs::path& path, TagInfo& info) {
    WithOpenFile(path, info, [](const File& file, TagInfo& tag) { ReadFrames(file, tag); });
}

void ReadFramesV22(const File& file, TagInfo& info) {
    WalkTag(file, info, kLayoutV22);
}

void ReadFramesV22(const fs::path& path, TagInfo& info) {
    WithOpenFile(path, info, [](const File& file, TagInfo& tag) { ReadFramesV22(file, tag); });
}

namespace {

// The slot the content went into, or kNoSlot.
std::size_t AcceptFrame(std::string_view id, std::string_view content, TagInfo& info) {
    // Rejects empty content and any encoding byte above 3. A later frame of the same slot replaces
    // an earlier one, except comments, which are ranked.
    if (content.empty() || static_cast<unsigned char>(content[0]) > kUtf8) return kNoSlot;
    const std::size_t slot = SlotOf(id, info);
    if (slot == kNoSlot) return kNoSlot;
    if (slot == kCommentSlot && !TakesComment(content, info.Frame[slot])) return kNoSlot;
    info.Frame[slot] = content;
    return slot;
}

}  // namespace

void StoreFrame(std::string_view id, std::string_view content, TagInfo& info) {
    // The same rules as for frames met on the walk apply; the slot is not returned.
    AcceptFrame(id, content, info);
}

std::string DecodeText(std::string_view content) {
    if (content.empty()) return {};
    const auto encoding = static_cast<unsigned char>(content[0]);
    // The encoding byte 0 is a control byte and goes with the trim.
    if (encoding > kUtf8 || encoding == kSingleByte) return Trim(content);
    return Trim(DecodeUntrimmed(encoding, content.substr(1)));
}

std::string DecodeWithFallback(std::string_view first, std::string_view second) {
    std::string text = DecodeText(first);
    return text.empty() ? DecodeText(second) : text;
}

std::int32_t ExtractTrack(std::string_view content) {
    // Only the part before '/' counts: "5/12" gives 5. Text that is not a number gives 0.
    const std::string text = DecodeText(content);
    return TextToInt(std::string_view(text).substr(0, text.find('/'))).value_or(0);
}

std::string ExtractYear(std::string_view first, std::string_view second) {
    std::string year = DecodeText(first);
    // With no year frame, the year is taken as the first four characters of the recording time:
    // "2004-05-01" gives "2004".
    return year.empty() ? DecodeText(second).substr(0, 4) : year;
}

// "(17)Rock" is Rock; "(17)" and "Rock (live)" have nothing after the parenthesis and stay
// whole, as readers show them.
std::string ExtractGenre(std::string_view content) {
    const std::string genre = DecodeText(content);
    // The last ')' decides: "(17)(18)Pop" gives "Pop".
    const std::size_t close = genre.rfind(')');
    if (close == std::string::npos || close + 1 == genre.size()) return genre;
    return genre.substr(close + 1);
}

std::string ExtractDescribedText(std::string_view content, bool hasLanguage) {
    if (content.empty()) return {};
    const std::string_view text =
        SplitDescribed(content, hasLanguage ? kCommentPrefix : kLinkPrefix).text;
    // The encoding byte is put back before the text, so DecodeText decodes the text part in the
    // frame's encoding.
    return DecodeText(std::string(1, content[0]).append(text));
}

std::string ExtractLink(std::string_view content) {
    // With no separator, everything after the encoding byte counts as the link.
    return Trim(SplitDescribed(content, kLinkPrefix).text);
}

void TID3v2::Clear() {
    Exists = false;
    Version = 0;
    TotalSize = 0;
    Track = 0;
    for (std::string* text :
         {&Title, &Artist, &Album, &TrackText, &Year, &Genre, &Comment, &Composer, &Encoder,
          &CopyrightText, &Language, &Link, &AudioSizeText, &GenreText, &YearText,
          &CommentDescription, &CommentLanguage, &LinkDescription, &CarriedFrames}) {
        text->clear();
    }
    Frames.clear();
    Problem = TagProblem::None;
}

bool TID3v2::Load(const fs::path& path) {
    // The tag is cleared before the open, so a file that cannot be opened leaves an empty tag and
    // false.
    Clear();
    File file;
    return file.Open(path, OpenMode::ReadDenyWrite) && Load(file);
}

bool TID3v2::Load(const File& file) {
    // The steps are in order: header, marker, size bytes, version, resynchronisation, walk,
    // fields, fates. Any exception leaves a cleared tag and false.
    Clear();
    try {
        TagReader reader(file);
        TagInfo info;
        // The header is read through the reader's window, so the file's first block is read only
        // once.
        if (!ReadHeader(reader, info)) return false;
        // A file without the marker is not an error; Exists stays false.
        if (!HasTagMarker(info)) return true;
        Exists = true;
        Version = info.Version;
        TotalSize = TagSize(info);
        // With invalid size bytes, no frame is walked and every field stays empty.
        if (!HasValidSizeBytes(info)) {
            Problem = TagProblem::InvalidSize;
            return true;
        }
        // An unknown version, or a tag the file is too short to hold, leaves Exists true with
        // nothing read.
        if (Version < 2 || Version > 4 || TotalSize <= 0) return true;
        if (ResynchroniseWholeTag(reader, info)) {
            WalkFrames(reader, info, LayoutOf(info));
        } else {
            info.Problem = TagProblem::ReadError;
        }
        // The fields are filled even after a read error, from whatever slots were filled.
        // DecideFates must come after FillFields, because it checks Year.
        FillFields(info);
        Problem = info.Problem;
        DecideFates(*this, info, reader);
        return true;
    } catch (...) {
        Clear();
        return false;
    }
}

namespace {

// The frames the program writes itself, by their version 3 names; another frame of such a
// kind would stand beside the new one.
constexpr std::array<std::string_view, 10> kRewrittenFrames = {
    "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "TCOM", "TENC", "TCOP", "TLAN",
};
constexpr std::string_view kRepeated = "повтор кадра, который программа пишет заново";
constexpr std::string_view kPastTheTag = "кадр выходит за конец тега";
// The comment language compared with in LikeTheWrittenOne.
constexpr std::string_view kWrittenCommentLanguage = "eng";

// A kept comment or link must not look like the one the program writes (no description).
bool LikeTheWrittenOne(std::string_view id, std::string_view content) {
    // Examples: COMM 00 "eng" 00 "hi" looks like the written one; "rus" in place of "eng", or a
    // description "x", does not. For WXXX an empty description alone is enough.
    if (content.empty() || (id != "COMM" && id != "WXXX")) return false;
    const auto encoding = static_cast<unsigned char>(content[0]);
    const std::size_t prefix = id == "COMM" ? kCommentPrefix : kLinkPrefix;
    const bool described =
        !DecodeUntrimmed(encoding, SplitDescribed(content, prefix).description).empty();
    return !described && (id == "WXXX" || content.substr(1, 3) == kWrittenCommentLanguage);
}

void Carry(FrameSeen& frame, const TagInfo& info, const TagReader& reader, std::string& kept) {
    // Frames are compared by their version 3 name, so version 2 "TT2" counts as a repeat of
    // "TIT2".
    const std::string v3Id = Version3Id(info.Version, frame.id);
    if (std::find(kRewrittenFrames.begin(), kRewrittenFrames.end(), v3Id) !=
        kRewrittenFrames.end()) {
        frame.fate = FrameFate::NotCarried;
        frame.reason = kRepeated;
        return;
    }
    const std::int64_t headerSize = LayoutOf(info).headerSize;
    const std::int64_t end = std::min<std::int64_t>(TagSize(info), reader.Size());
    std::string header(static_cast<std::size_t>(headerSize), '\0');
    std::string stored(static_cast<std::size_t>(std::max<std::int64_t>(frame.size, 0)), '\0');
    // The frame must lie wholly inside both the tag and the reader. It is read whole, with no slot
    // limit.
    if (frame.position + headerSize + frame.size > end ||
        !reader.ReadExactAt(frame.position, header) ||
        !reader.ReadExactAt(frame.position + headerSize, stored)) {
        frame.fate = FrameFate::NotCarried;
        frame.reason = kPastTheTag;
        return;
    }
    CarriedFrame carried = CarryFrame(info.Version, info.Flags, header, stored);
    // Only a frame with format byte 0 has readable content; a version 3 frame with flags is
    // carried without the look-alike check.
    const bool plain = carried.reason.empty() && carried.frame[9] == '\0';
    if (plain && LikeTheWrittenOne(v3Id, std::string_view(carried.frame).substr(10))) {
        carried.reason = kRepeated;
    }
    if (!carried.reason.empty()) {
        frame.fate = FrameFate::NotCarried;
        frame.reason = std::move(carried.reason);
        return;
    }
    frame.fate = FrameFate::Carried;
    kept += carried.frame;
}

// Which frames a store writes again, drops or (on request) keeps.
void DecideFates(TID3v2& tag, const TagInfo& info, const TagReader& reader) {
    // feeder maps each slot to the last frame that filled it, in tag order, matching AcceptFrame's
    // replacing. Frames.size() marks a slot nobody filled. A frame whose content was replaced does
    // not count as feeding its slot.
    tag.Frames = info.Frames;
    std::array<std::size_t, kFrameSlots> feeder;
    feeder.fill(tag.Frames.size());
    for (std::size_t i = 0; i < tag.Frames.size(); ++i) {
        if (tag.Frames[i].slot < kFrameSlots) feeder[tag.Frames[i].slot] = i;
    }
    // A year read from the recording time is written as the year frame.
    const bool yearFromRecordingTime =
        DecodeText(info.Frame[kYearSlot]).empty() && !tag.Year.empty();
    for (std::size_t i = 0; i < tag.Frames.size(); ++i) {
        FrameSeen& frame = tag.Frames[i];
        const bool feeds = frame.slot < kFrameSlots && feeder[frame.slot] == i;
        // Only slots below the recording time are written. The later slots serve as fallbacks, and
        // the recording time is written only when it gave the year. Example: TDRC "2004" and no
        // TYER makes TDRC Written. Frames that are not written stay Dropped unless KeepFrames is
        // set.
        if (feeds && (frame.slot < kRecordingTimeSlot ||
                      (frame.slot == kRecordingTimeSlot && yearFromRecordingTime))) {
            frame.fate = FrameFate::Written;
        } else if (tag.KeepFrames) {
            Carry(frame, info, reader, tag.CarriedFrames);
        }
    }
}

}  // namespace

void TID3v2::FillFields(const TagInfo& info) {
    const auto& slot = info.Frame;
    // Each fallback is used only when the first frame decodes empty: the title comes from TIT1
    // when TIT2 is missing or blank.
    Title = DecodeWithFallback(slot[kTitleSlot], slot[kContentGroupSlot]);
    Artist = DecodeWithFallback(slot[kArtistSlot], slot[kOriginalArtistSlot]);
    Album = DecodeWithFallback(slot[kAlbumSlot], slot[kOriginalAlbumSlot]);
    // The number is cut to 16 bits.
    Track = static_cast<std::uint16_t>(ExtractTrack(slot[kTrackSlot]));
    TrackText = DecodeText(slot[kTrackSlot]);
    Year = ExtractYear(slot[kYearSlot], slot[kRecordingTimeSlot]);
    Genre = ExtractGenre(slot[kGenreSlot]);
    Comment = ExtractDescribedText(slot[kCommentSlot], true);
    Composer = DecodeText(slot[kComposerSlot]);
    Encoder = DecodeText(slot[kEncoderSlot]);
    CopyrightText = DecodeText(slot[kCopyrightSlot]);
    Language = DecodeText(slot[kLanguageSlot]);
    Link = ExtractLink(slot[kLinkSlot]);
    AudioSizeText = DecodeText(slot[kAudioSizeSlot]);

    // The undecoded texts kept for comparing against later stores.
    GenreText = DecodeText(slot[kGenreSlot]);
    YearText = DecodeWithFallback(slot[kYearSlot], slot[kRecordingTimeSlot]);
    // The description is taken only from a slot that holds something; otherwise it stays cleared.
    for (auto [content, prefix, description] :
         {std::tuple{std::string_view(slot[kCommentSlot]), kCommentPrefix, &CommentDescription},
          std::tuple{std::string_view(slot[kLinkSlot]), kLinkPrefix, &LinkDescription}}) {
        if (content.empty()) continue;
        *description = Trim(DecodeUntrimmed(static_cast<unsigned char>(content[0]),
                                            SplitDescribed(content, prefix).description));
    }
    // The language is bytes 1 to 3 and is read only when content follows them.
    if (slot[kCommentSlot].size() > kCommentPrefix)
        CommentLanguage = Trim(std::string_view(slot[kCommentSlot]).substr(1, 3));
}

// Each setter below except SetGenre trims its text.
void TID3v2::SetTitle(std::string_view text) {
    Title = Trim(text);
}
void TID3v2::SetArtist(std::string_view text) {
    Artist = Trim(text);
}
void TID3v2::SetAlbum(std::string_view text) {
    Album = Trim(text);
}
void TID3v2::SetComment(std::string_view text) {
    Comment = Trim(text);
}
void TID3v2::SetComposer(std::string_view text) {
    Composer = Trim(text);
}
void TID3v2::SetEncoder(std::string_view text) {
    Encoder = Trim(text);
}
void TID3v2::SetCopyrightText(std::string_view text) {
    CopyrightText = Trim(text);
}
void TID3v2::SetLanguage(std::string_view text) {
    Language = Trim(text);
}
void TID3v2::SetGenre(std::string_view text) {
    Genre = text;
}

}  // namespace kavrena
