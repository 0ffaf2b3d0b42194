#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavrena {

class File;
class WriteObserver;

constexpr std::size_t kFrameSlots = 17;

// A frame's place in these tables is its slot in TagInfo::Frame; writing uses the first.
inline constexpr std::array<std::string_view, kFrameSlots> FrameIdTable = {
    "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "TCOM", "TENC",
    "TCOP", "TLAN", "WXXX", "TDRC", "TOPE", "TIT1", "TOAL", "TSIZ",
};
inline constexpr std::array<std::string_view, kFrameSlots> FrameIdTableV22 = {
    "TT2", "TP1", "TAL", "TRK", "TYE", "TCO", "COM", "TCM", "TEN",
    "TCR", "TLA", "WXX", "TOR", "TOA", "TT1", "TOT", "TSI",
};

// Slot numbers as indexes into TagInfo::Frame.
enum FrameSlot : std::size_t {
    kTitleSlot,
    kArtistSlot,
    kAlbumSlot,
    kTrackSlot,
    kYearSlot,
    kGenreSlot,
    kCommentSlot,
    kComposerSlot,
    kEncoderSlot,
    kCopyrightSlot,
    kLanguageSlot,
    kLinkSlot,
    kRecordingTimeSlot,
    kOriginalArtistSlot,
    kContentGroupSlot,
    kOriginalAlbumSlot,
    kAudioSizeSlot,
};

constexpr std::size_t kTagHeaderSize = 10;

// Why a tag must not be written over: what the program would write could not be read fully.
enum class TagProblem {
    None,
    InvalidSize,           // a size byte with its top bit set: the tag's bounds are unknown
    EncryptedFrame,        // a frame of a kind the program reads is encrypted
    UnreadableCompressed,  // a frame of a kind the program reads does not inflate
    ReadError,             // the file could not be read
};

// What becomes of a frame of the old tag when the tag is written anew.
enum class FrameFate {
    Written,     // its text goes into a frame the program writes
    Dropped,     // gone: the program writes only its own frames
    Carried,     // kept as it was, on request
    NotCarried,  // asked to be kept, but version 2.3 cannot hold it as it was
};

// A frame met on the walk: its header as stored, and where it went.
struct FrameSeen {
    std::string id;             // three or four characters, as stored
    std::int64_t size = 0;      // the stored size, header excluded
    std::int64_t position = 0;  // of its header, in the tag as walked
    std::uint8_t statusFlags = 0;
    std::uint8_t formatFlags = 0;
    std::size_t slot = kFrameSlots;  // the slot its content went into; kFrameSlots: none
    FrameFate fate = FrameFate::Dropped;
    std::string reason;  // why it is not carried (UTF-8, Russian)
};

// One tag being read or written. The first five fields are the ten header bytes in file
// order, so the header is read and written as one block.
struct TagInfo {
    std::array<char, 3> ID{};
    std::uint8_t Version = 0;
    std::uint8_t Revision = 0;
    std::uint8_t Flags = 0;
    std::array<std::uint8_t, 4> Size{};
    std::int64_t FileSize = 0;
    std::array<std::string, kFrameSlots> Frame;  // empty, or 500 bytes of frame content
    bool NeedRewrite = false;
    std::int64_t PaddingSize = 0;
    TagProblem Problem = TagProblem::None;  // set by the frame walk
    std::vector<FrameSeen> Frames;          // every frame the walk met, in tag order
    std::string CarriedFrames;              // whole version 3 frames written after the slots
};

// A tag is recognised by its first three bytes alone.
inline constexpr std::string_view kTagMarker = "ID3";
inline bool HasTagMarker(const TagInfo& info) {
    return std::string_view(info.ID.data(), info.ID.size()) == kTagMarker;
}

bool ReadTagHeader(const std::filesystem::path& path, TagInfo& info);
bool ReadTagHeader(const File& file, TagInfo& info);
// The tag's whole length, header and footer included; 0 when it runs past the file.
std::int32_t TagSize(const TagInfo& info);
// Where the header says the tag ends, whether or not the file is that long.
std::int64_t DeclaredTagEnd(const TagInfo& info);
// Synchsafe size bytes have their top bits clear; anything else leaves the tag's end unknown.
bool HasValidSizeBytes(const TagInfo& info);
void ReadFrames(const std::filesystem::path& path, TagInfo& info);
void ReadFrames(const File& file, TagInfo& info);
void ReadFramesV22(const std::filesystem::path& path, TagInfo& info);
void ReadFramesV22(const File& file, TagInfo& info);
void StoreFrame(std::string_view id, std::string_view content, TagInfo& info);
std::string DecodeText(std::string_view content);
std::string DecodeWithFallback(std::string_view first, std::string_view second);
std::int32_t ExtractTrack(std::string_view content);
std::string ExtractYear(std::string_view first, std::string_view second);
std::string ExtractGenre(std::string_view content);
std::string ExtractDescribedText(std::string_view content, bool hasLanguage);
// A "WXXX" link: only its description follows the encoding byte; the link is single bytes.
std::string ExtractLink(std::string_view content);

bool WriteNewTag(const std::filesystem::path& path, TagInfo info);
void PrepareHeader(TagInfo& info);
bool OverwriteTag(const std::filesystem::path& path, std::string_view tag);
bool OverwriteTag(File& file, std::string_view tag);
bool RewriteFile(const std::filesystem::path& path, std::string_view tag);
// Through a file already open for writing; on success `file` is the rebuilt file.
bool RewriteFile(File& file, const std::filesystem::path& path, std::string_view tag);

// The tag at the start of an MP3 file: read in versions 2, 3 and 4, written as version 3.
class TID3v2 {
  public:
    TID3v2() { Clear(); }

    bool Exists;
    std::uint8_t Version;
    std::int32_t TotalSize;
    std::string Title;
    std::string Artist;
    std::string Album;
    std::uint16_t Track;
    std::string TrackText;
    std::string Year;
    std::string Genre;
    std::string Comment;
    std::string Composer;
    std::string Encoder;
    std::string CopyrightText;
    std::string Language;
    std::string Link;
    std::string AudioSizeText;
    TagProblem Problem;  // not None: the tag is not to be written over
    // What the frames said before the fields were made from them, for telling what a
    // store changes: the genre's, year's and track's whole texts, the comment's
    // description and language, the link's description.
    std::string GenreText;
    std::string YearText;
    std::string CommentDescription;
    std::string CommentLanguage;
    std::string LinkDescription;
    std::vector<FrameSeen> Frames;  // every frame of the tag, with its fate
    std::string CarriedFrames;      // the frames a store keeps, as version 3 frames

    // Keep every frame the program does not write (read whole, converted to version 3).
    // A setting, not a field of the tag: Clear keeps it.
    bool KeepFrames = false;

    // Told before a store writes anything; not a field of the tag, so Clear keeps it.
    WriteObserver* Observer = nullptr;

    void Clear();
    // False only when the file's first ten bytes cannot be read; true without a tag too.
    bool Load(const std::filesystem::path& path);
    bool Load(const File& file);
    bool Store(const std::filesystem::path& path);
    // Writes through a file already open for writing under `path`; when the file is
    // rebuilt, `file` becomes the new file, still open and locked.
    bool Store(File& file, const std::filesystem::path& path);

    void SetTitle(std::string_view text);
    void SetArtist(std::string_view text);
    void SetAlbum(std::string_view text);
    void SetComment(std::string_view text);
    void SetComposer(std::string_view text);
    void SetEncoder(std::string_view text);
    void SetCopyrightText(std::string_view text);
    void SetLanguage(std::string_view text);
    // Kept as given: a genre's spaces are its own ("(17) Rock" reads as " Rock").
    void SetGenre(std::string_view text);

  private:
    void FillFields(const TagInfo& info);
    void FillSlots(TagInfo& info) const;
};

}  // namespace kavrena
