#include <algorithm>
#include <cstddef>

#include "ID3v2/ID3v2.h"
#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "platform/File.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kFooterFlag = 0x10;
constexpr std::uint8_t kExtendedHeaderFlag = 0x40;
constexpr std::int64_t kFooterSize = 10;
constexpr std::size_t kSlotSize = 500;

static_assert(offsetof(TagInfo, Size) + sizeof(TagInfo::Size) == kTagHeaderSize,
              "the header fields must be the tag's first ten bytes, with no gap");

enum class SizeCoding { Plain, Synchsafe };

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
constexpr std::size_t kFlagByte = 9;
constexpr unsigned char kDroppedFrameFlag = 0x80;

enum TextEncoding : unsigned char { kSingleByte = 0, kUtf16 = 1, kUtf16BigEndian = 2, kUtf8 = 3 };

std::uint32_t BigEndian(std::string_view bytes, SizeCoding coding = SizeCoding::Plain) {
    std::uint32_t value = 0;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        value =
            coding == SizeCoding::Synchsafe ? (value << 7) | (byte & 0x7F) : (value << 8) | byte;
    }
    return value;
}

bool IsCapitalLetter(char c) {
    return c >= 'A' && c <= 'Z';
}

// The file's first block, read once: the header and, in most tags, every frame's start.
// Reads beyond it go to the file, so a large picture is still skipped, never read.
class TagReader {
  public:
    explicit TagReader(const File& file) : file_(file) {
        window_.resize(
            static_cast<std::size_t>(std::clamp<std::int64_t>(file.Size(), 0, kWindowSize)));
        if (file.ReadAt(0, window_) != std::ssize(window_)) window_.clear();
    }

    std::int64_t ReadAt(std::int64_t offset, std::span<char> out) const {
        const bool wholeFile = std::ssize(window_) == file_.Size();
        const std::int64_t end = offset + std::ssize(out);
        if (offset < 0 || (end > std::ssize(window_) && !wholeFile))
            return file_.ReadAt(offset, out);
        const std::int64_t count =
            std::clamp<std::int64_t>(std::ssize(window_) - offset, 0, std::ssize(out));
        std::copy_n(window_.begin() + offset, count, out.begin());
        return count;
    }
    bool ReadExactAt(std::int64_t offset, std::span<char> out) const {
        return ReadAt(offset, out) == std::ssize(out);
    }
    std::int64_t Size() const { return file_.Size(); }

  private:
    static constexpr std::int64_t kWindowSize = 4096;
    const File& file_;
    std::string window_;
};

// Where the frames begin: an extended header is stepped over (its size leaves out its own
// four bytes in version 3 and counts them in version 4).
std::int64_t FirstFramePosition(const TagReader& file, const TagInfo& info) {
    if (info.Version == 2 || (info.Flags & kExtendedHeaderFlag) == 0) return kTagHeaderSize;
    std::string size(4, '\0');
    if (!file.ReadExactAt(kTagHeaderSize, size)) return file.Size();
    if (info.Version == 3) return kTagHeaderSize + 4 + std::int64_t{BigEndian(size)};
    return kTagHeaderSize + std::int64_t{BigEndian(size, SizeCoding::Synchsafe)};
}

// One header read, one content read of at most 500 bytes and a jump per frame: a large
// frame is skipped, never read.
void WalkFrames(const TagReader& file, TagInfo& info, const FrameLayout& layout) {
    const std::int64_t fileLength = file.Size();
    const std::int64_t tagEnd = TagSize(info);
    std::string header(layout.headerSize, '\0');
    std::string content(kSlotSize, '\0');
    for (std::int64_t position = FirstFramePosition(file, info);
         position < tagEnd && position < fileLength;) {
        if (!file.ReadExactAt(position, header) || !IsCapitalLetter(header[0])) return;
        const std::int64_t contentStart = position + std::ssize(header);
        const std::uint32_t size = BigEndian(
            std::string_view(header).substr(layout.idSize, layout.sizeBytes), layout.sizeCoding);
        content.assign(kSlotSize, '\0');
        const std::size_t wanted = std::min<std::size_t>(size, kSlotSize);
        if (file.ReadAt(contentStart, std::span(content.data(), wanted)) < 0) return;
        const bool dropped = layout.hasFlags && (static_cast<unsigned char>(header[kFlagByte]) &
                                                 kDroppedFrameFlag) != 0;
        if (!dropped) StoreFrame(std::string_view(header).substr(0, layout.idSize), content, info);
        position = contentStart + std::int64_t{size};
    }
}

template <typename Walk>
void WithOpenFile(const fs::path& path, TagInfo& info, Walk walk) {
    File file;
    if (file.Open(path, OpenMode::ReadDenyWrite)) walk(file, info);
}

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

template <typename Source>
bool ReadHeader(const Source& file, TagInfo& info) {
    const std::int64_t read =
        file.ReadAt(0, std::span(reinterpret_cast<char*>(&info), kTagHeaderSize));
    info.FileSize = file.Size();
    return read == static_cast<std::int64_t>(kTagHeaderSize);
}

const FrameLayout& LayoutOf(const TagInfo& info) {
    if (info.Version <= 2) return kLayoutV22;
    return info.Version == 4 ? kLayoutV24 : kLayoutV23;
}

}  // namespace

bool ReadTagHeader(const File& file, TagInfo& info) {
    return ReadHeader(file, info);
}

bool ReadTagHeader(const fs::path& path, TagInfo& info) {
    File file;
    return file.Open(path, OpenMode::ReadDenyWrite) && ReadTagHeader(file, info);
}

std::int32_t TagSize(const TagInfo& info) {
    // Each size byte enters whole: a byte with its top bit set is not masked.
    std::int64_t size = (std::int64_t{info.Size[0]} << 21) + (std::int64_t{info.Size[1]} << 14) +
                        (std::int64_t{info.Size[2]} << 7) + info.Size[3] +
                        std::int64_t{kTagHeaderSize};
    if (info.Flags & kFooterFlag) size += kFooterSize;
    return size > info.FileSize ? 0 : static_cast<std::int32_t>(size);
}

void ReadFrames(const File& file, TagInfo& info) {
    WalkFrames(TagReader(file), info, info.Version == 4 ? kLayoutV24 : kLayoutV23);
}

void ReadFrames(const fs::path& path, TagInfo& info) {
    WithOpenFile(path, info, [](const File& file, TagInfo& tag) { ReadFrames(file, tag); });
}

void ReadFramesV22(const File& file, TagInfo& info) {
    WalkFrames(TagReader(file), info, kLayoutV22);
}

void ReadFramesV22(const fs::path& path, TagInfo& info) {
    WithOpenFile(path, info, [](const File& file, TagInfo& tag) { ReadFramesV22(file, tag); });
}

void StoreFrame(std::string_view id, std::string_view content, TagInfo& info) {
    if (content.empty() || static_cast<unsigned char>(content[0]) > kUtf8) return;
    const auto& table = info.Version <= 2 ? FrameIdTableV22 : FrameIdTable;
    for (std::size_t slot = 0; slot < kFrameSlots; ++slot) {
        if (table[slot] == id) info.Frame[slot] = content;
    }
}

std::string DecodeText(std::string_view content) {
    if (content.empty()) return {};
    const std::string_view text = content.substr(1);
    switch (static_cast<unsigned char>(content[0])) {
        case kUtf16:
            return Trim(UnitsToCp1251(Utf16Units(text, StartsWithBigEndianMark(text))));
        case kUtf16BigEndian:
            return Trim(UnitsToCp1251(Utf16Units(text, true)));
        case kUtf8:
            return Trim(UnitsToCp1251(Utf8ToUtf16(text.substr(0, text.find('\0')))));
        default:
            return Trim(content);  // the encoding byte 0 goes with the trim
    }
}

std::string DecodeWithFallback(std::string_view first, std::string_view second) {
    std::string text = DecodeText(first);
    return text.empty() ? DecodeText(second) : text;
}

std::int32_t ExtractTrack(std::string_view content) {
    const std::string text = DecodeText(content);
    return TextToInt(std::string_view(text).substr(0, text.find('/'))).value_or(0);
}

std::string ExtractYear(std::string_view first, std::string_view second) {
    std::string year = DecodeText(first);
    return year.empty() ? DecodeText(second).substr(0, 4) : year;
}

std::string ExtractGenre(std::string_view content) {
    const std::string genre = DecodeText(content);
    const std::size_t close = genre.rfind(')');
    return close == std::string::npos ? genre : genre.substr(close + 1);
}

std::string ExtractDescribedText(std::string_view content, bool hasLanguage) {
    if (content.empty()) return {};
    const auto encoding = static_cast<unsigned char>(content[0]);
    std::string_view rest =
        content.substr(std::min<std::size_t>(hasLanguage ? 4 : 1, content.size()));
    rest.remove_prefix(DescriptionLength(rest, encoding));
    return DecodeText(std::string(1, static_cast<char>(encoding)).append(rest));
}

void TID3v2::Clear() {
    Exists = false;
    Version = 0;
    TotalSize = 0;
    Track = 0;
    for (std::string* text :
         {&Title, &Artist, &Album, &TrackText, &Year, &Genre, &Comment, &Composer, &Encoder,
          &CopyrightText, &Language, &Link, &AudioSizeText}) {
        text->clear();
    }
}

bool TID3v2::Load(const fs::path& path) {
    Clear();
    File file;
    return file.Open(path, OpenMode::ReadDenyWrite) && Load(file);
}

bool TID3v2::Load(const File& file) {
    Clear();
    try {
        const TagReader reader(file);
        TagInfo info;
        if (!ReadHeader(reader, info)) return false;
        if (!HasTagMarker(info)) return true;
        Exists = true;
        Version = info.Version;
        TotalSize = TagSize(info);
        if (Version < 2 || Version > 4 || TotalSize <= 0) return true;
        WalkFrames(reader, info, LayoutOf(info));
        FillFields(info);
        return true;
    } catch (...) {
        Clear();
        return false;
    }
}

void TID3v2::FillFields(const TagInfo& info) {
    const auto& slot = info.Frame;
    Title = DecodeWithFallback(slot[kTitleSlot], slot[kContentGroupSlot]);
    Artist = DecodeWithFallback(slot[kArtistSlot], slot[kOriginalArtistSlot]);
    Album = DecodeWithFallback(slot[kAlbumSlot], slot[kOriginalAlbumSlot]);
    Track = static_cast<std::uint16_t>(ExtractTrack(slot[kTrackSlot]));
    TrackText = DecodeText(slot[kTrackSlot]);
    Year = ExtractYear(slot[kYearSlot], slot[kRecordingTimeSlot]);
    Genre = ExtractGenre(slot[kGenreSlot]);
    Comment = ExtractDescribedText(slot[kCommentSlot], true);
    Composer = DecodeText(slot[kComposerSlot]);
    Encoder = DecodeText(slot[kEncoderSlot]);
    CopyrightText = DecodeText(slot[kCopyrightSlot]);
    Language = DecodeText(slot[kLanguageSlot]);
    Link = ExtractDescribedText(slot[kLinkSlot], false);
    AudioSizeText = DecodeText(slot[kAudioSizeSlot]);
}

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

}  // namespace kavrena
