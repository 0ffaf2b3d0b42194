#include "ID3v2/ID3v2.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/SafeReplace.h"
#include "platform/WriteObserver.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kWrittenVersion = 3;
constexpr std::int64_t kRebuiltTagSize = 4096;
constexpr std::int64_t kLargestInPlaceTag = 4096;
constexpr std::int64_t kFrameOverhead = 11;             // identifier, size, flags, encoding byte
constexpr std::string_view kCommentPrefix{"eng\0", 4};  // language, empty description
constexpr std::string_view kLinkPrefix{"\0", 1};        // empty description

void AppendBigEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void AppendFrame(std::string& tag, std::string_view id, std::string_view text) {
    tag.append(id);
    AppendBigEndian32(tag, static_cast<std::uint32_t>(text.size() + 1));
    tag.append(2, '\0');  // flags
    tag.push_back('\0');  // encoding: single-byte text
    tag.append(text);
}

std::int64_t FramesTotal(const TagInfo& info) {
    std::int64_t total = kTagHeaderSize + std::ssize(info.CarriedFrames);
    for (const std::string& slot : info.Frame) {
        if (!slot.empty()) total += std::ssize(slot) + kFrameOverhead;
    }
    return total;
}

std::string WithPrefixUnlessEmpty(std::string_view prefix, const std::string& text) {
    return text.empty() ? std::string() : std::string(prefix) + text;
}

}  // namespace

void PrepareHeader(TagInfo& info) {
    const std::int64_t total = FramesTotal(info);
    const std::int64_t oldSize = TagSize(info);
    info.NeedRewrite = !HasTagMarker(info) || oldSize < total || oldSize > kLargestInPlaceTag;
    info.PaddingSize = (info.NeedRewrite ? kRebuiltTagSize : oldSize) - total;
    const std::int64_t fullLength = total + std::max<std::int64_t>(info.PaddingSize, 0);

    const auto body = static_cast<std::uint32_t>(fullLength - std::int64_t{kTagHeaderSize});
    info.ID = {'I', 'D', '3'};
    info.Version = kWrittenVersion;
    info.Revision = 0;
    info.Flags = 0;
    // Synchsafe: seven bits a byte; bits above 27 are not stored.
    info.Size = {static_cast<std::uint8_t>((body >> 21) & 0x7F),
                 static_cast<std::uint8_t>((body >> 14) & 0x7F),
                 static_cast<std::uint8_t>((body >> 7) & 0x7F),
                 static_cast<std::uint8_t>(body & 0x7F)};
}

namespace {

// The whole tag in memory, before any file is opened for writing.
std::string BuildTag(TagInfo& info) {
    PrepareHeader(info);
    std::string tag(reinterpret_cast<const char*>(&info), kTagHeaderSize);
    for (std::size_t slot = 0; slot < kFrameSlots; ++slot) {
        if (!info.Frame[slot].empty()) AppendFrame(tag, FrameIdTable[slot], info.Frame[slot]);
    }
    tag += info.CarriedFrames;
    if (info.PaddingSize > 0) tag.append(static_cast<std::size_t>(info.PaddingSize), '\0');
    return tag;
}

}  // namespace

bool WriteNewTag(const fs::path& path, TagInfo info) {
    const std::string tag = BuildTag(info);
    return info.NeedRewrite ? RewriteFile(path, tag) : OverwriteTag(path, tag);
}

bool OverwriteTag(const fs::path& path, std::string_view tag) {
    if (!FileExists(path)) return false;
    File file;
    return file.Open(path, OpenMode::ReadWriteDenyAll) && OverwriteTag(file, tag);
}

bool OverwriteTag(File& file, std::string_view tag) {
    return !file.IsReadOnly() && file.WriteAt(0, tag);
}

bool RewriteFile(const fs::path& path, std::string_view tag) {
    if (!FileExists(path)) return false;
    File file;
    return file.Open(path, OpenMode::ReadWriteDenyAll) && RewriteFile(file, path, tag);
}

// The new file is built beside the old one and takes its place in one step: the path always
// holds either the old file or the complete new one.
bool RewriteFile(File& file, const fs::path& path, std::string_view tag) {
    TagInfo old;
    if (file.IsReadOnly() || !ReadTagHeader(file, old)) return false;
    return ReplaceContent(file, path, tag, HasTagMarker(old) ? TagSize(old) : 0);
}

namespace {

// The bytes a new tag replaces: the old tag whole, or nothing when there is none.
std::int64_t OldTagEnd(const TagInfo& info) {
    return HasTagMarker(info) ? TagSize(info) : 0;
}

// Tells the observer what is about to be replaced, and writes only when it has taken note.
template <typename Write>
bool Observed(WriteObserver* observer, const File& file, const fs::path& path, std::int64_t oldEnd,
              std::string_view tag, bool rebuild, Write write) {
    if (observer == nullptr) return write();
    std::string old(static_cast<std::size_t>(oldEnd), '\0');
    if (!file.IsOpen() || !file.ReadExactAt(0, old)) return false;
    const PlannedWrite planned{path, file.Identity(), FileRegion::Start, old, tag, rebuild};
    if (!observer->BeforeWrite(planned)) return false;
    const bool written = write();
    observer->AfterWrite(planned, written);
    return written;
}

}  // namespace

bool TID3v2::Store(const fs::path& path) {
    try {
        File file;
        return FileExists(path) && file.Open(path, OpenMode::ReadWriteDenyAll) && Store(file, path);
    } catch (...) {
        return false;
    }
}

bool TID3v2::Store(File& file, const fs::path& path) {
    try {
        file.ClearError();
        TagInfo info;
        // A file too short for a header shows no tag and ends in a rebuild, which refuses it;
        // a file that could not be read is not written.
        if (!ReadTagHeader(file, info) && file.Error() != FileError::None) return false;
        FillSlots(info);
        const std::int64_t oldEnd = OldTagEnd(info);
        const std::string tag = BuildTag(info);
        return Observed(Observer, file, path, oldEnd, tag, info.NeedRewrite, [&] {
            return info.NeedRewrite ? RewriteFile(file, path, tag) : OverwriteTag(file, tag);
        });
    } catch (...) {
        return false;
    }
}

void TID3v2::FillSlots(TagInfo& info) const {
    auto& slot = info.Frame;
    slot[kTitleSlot] = Title;
    slot[kArtistSlot] = Artist;
    slot[kAlbumSlot] = Album;
    slot[kTrackSlot] = Track == 0 ? std::string() : std::to_string(Track);
    slot[kYearSlot] = Year;
    slot[kGenreSlot] = Genre;
    slot[kCommentSlot] = WithPrefixUnlessEmpty(kCommentPrefix, Comment);
    slot[kComposerSlot] = Composer;
    slot[kEncoderSlot] = Encoder;
    slot[kCopyrightSlot] = CopyrightText;
    slot[kLanguageSlot] = Language;
    slot[kLinkSlot] = WithPrefixUnlessEmpty(kLinkPrefix, Link);
    info.CarriedFrames = CarriedFrames;
}

}  // namespace kavrena
