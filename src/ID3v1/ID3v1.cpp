/*
 * Reads and writes the 128-byte ID3v1 record at the end of a file and the Lyrics3 v2 block that
 * may stand in front of it. ReadEnd is the one way in: it reads the file's last bytes once through
 * FileEnd, looks for the record, then asks FindLyricsBlock for a block ending where the record
 * begins, and reports the offset where the end tags start. Load takes the fields from what ReadEnd
 * found; Store replaces every byte from that offset with a freshly built block and record;
 * StripTags cuts the file there. Text longer than 30 characters is kept whole in the Extended
 * fields, so the record carries the first 30 and the block carries the rest. FindLyricsBlock
 * updates LyricsExists and LyricsSize on every ReadEnd, even when no fields are read.
 */
#include "ID3v1/ID3v1.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "ID3v2/ID3v2.h"
#include "platform/AnsiText.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/WriteObserver.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// A record is recognised by its first three bytes alone.
constexpr std::string_view kRecordMarker = "TAG";
// The record is always the last 128 bytes of the file, so its start is the file size minus this.
constexpr std::int64_t kRecordSize = 128;

// Where a text field sits inside the record and how many bytes it may fill.
struct FieldSpan {
    std::size_t offset;
    std::size_t width;
};
constexpr FieldSpan kTitleField{3, 30};
constexpr FieldSpan kArtistField{33, 30};
constexpr FieldSpan kAlbumField{63, 30};
constexpr FieldSpan kYearField{93, 4};
constexpr FieldSpan kCommentField{97, 30};
// In version 1.1 the comment gives up its last two bytes to a zero byte and the track number.
constexpr std::size_t kShortCommentWidth = 28;
constexpr std::size_t kTrackMarkOffset = 125;
constexpr std::size_t kTrackOffset = 126;
constexpr std::size_t kGenreOffset = 127;
constexpr std::size_t kShortFieldWidth = 30;

constexpr std::string_view kBlockBegin = "LYRICSBEGIN";
constexpr std::string_view kTrailerMarker = "LYRICS200";
constexpr std::int64_t kTrailerSize = 15;
// The trailer is six size digits followed by "LYRICS200", 15 bytes in all.
constexpr std::size_t kTrailerDigits = 6;
// Each block field starts with a 3-byte identifier and a 5-digit data size, so "LYR00005hello" is
// 13 bytes.
constexpr std::size_t kFieldHeaderSize = 8;
constexpr std::size_t kFieldIdSize = 3;
constexpr std::size_t kMaxFieldData = 99999;  // five digits are all a field size may hold
constexpr std::string_view kIndicationWithLyrics = "IND0000210";
constexpr std::string_view kIndicationWithout = "IND0000200";

std::string_view FieldOf(std::string_view record, FieldSpan span) {
    return record.substr(span.offset, span.width);
}

void Put(std::string& record, std::size_t offset, std::string_view text) {
    record.replace(offset, text.size(), text);
}

// Pads with zeros to `width`, so Digits(42, 5) gives "00042"; a wider value is not cut short.
std::string Digits(std::size_t value, int width) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%0*zu", width, value);
    return text.data();
}

// Every lone carriage return gets a line feed; pairs and lone line feeds stay as they are.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // Copies the text between matches and appends `to` in place of each match, then appends
    // whatever follows the last match.
    std::string out;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string_view::npos;
         start = found + from.size()) {
        out.append(text.substr(start, found - start)).append(to);
    }
    return out.append(text.substr(start));
}

std::string WithCrLfLineBreaks(std::string_view lyrics) {
    // The first pass turns every carriage return into a pair, and the second undoes the line feed
    // doubled where a pair was already there: "a\rb\r\nc" becomes "a\r\nb\r\n\nc", then
    // "a\r\nb\r\nc".
    return ReplaceAll(ReplaceAll(lyrics, "\r", "\r\n"), "\r\n\n", "\r\n");
}

void SetLong(std::string& field, std::string& extended, std::string_view text) {
    // The field keeps the whole trimmed text and is not cut to 30 here; BuildRecord does the
    // cutting.
    field = TrimRight(text);
    if (field.size() > kShortFieldWidth) {
        extended = field;
    } else {
        // A short text clears the extended copy, so a block read later can make a long value short
        // again.
        extended.clear();
    }
}

const std::string& LongForm(const std::string& field, const std::string& extended) {
    return extended.empty() ? field : extended;
}

// Writing before cutting: a write that fails leaves no shorter file behind.
bool ReplaceTail(File& file, std::int64_t at, std::int64_t size, std::string_view tail) {
    const std::int64_t newSize = at + std::ssize(tail);
    // The truncate runs only when the new tail is shorter than the old one; a longer or equal tail
    // has already covered the old end.
    return file.WriteAt(at, tail) && (newSize >= size || file.Truncate(newSize));
}

// Tells the observer, when there is one, and writes only when it has taken note.
template <typename Write>
bool Observed(WriteObserver* observer, const PlannedWrite& planned, Write write) {
    if (observer == nullptr) return write();
    // With an observer present, a write that has no path to report is refused, so Store(File)
    // called without `path` fails whenever Observer is set.
    if (planned.path.empty() || !observer->BeforeWrite(planned)) return false;
    const bool written = write();
    observer->AfterWrite(planned, written);
    return written;
}

// Turns any exception from the file layer into a plain false, so none of the public calls throws.
template <typename Operation>
bool Guarded(Operation operation) noexcept {
    try {
        return operation();
    } catch (...) {
        return false;
    }
}

}  // namespace

TID3v1::FileEnd::FileEnd(const File& file) : file_(file) {
    const std::int64_t size = file.Size();
    // Caches 143 bytes, enough for a record and a Lyrics3 trailer; a shorter file is cached whole
    // from byte 0.
    start_ = std::max<std::int64_t>(size - kRecordSize - kTrailerSize, 0);
    bytes_.resize(static_cast<std::size_t>(size - start_));
    // After a failed read the cache is empty, so every later ReadExactAt goes to the file itself.
    if (!file.ReadExactAt(start_, bytes_)) bytes_.clear();
}

bool TID3v1::FileEnd::ReadExactAt(std::int64_t offset, std::span<char> out) const {
    const std::int64_t inside = offset - start_;
    // Only requests that lie wholly inside the cache are served from it; any other offset is read
    // from the file.
    if (inside < 0 || inside + std::ssize(out) > std::ssize(bytes_))
        return file_.ReadExactAt(offset, out);
    std::copy_n(bytes_.begin() + inside, out.size(), out.begin());
    return true;
}

void TID3v1::Clear() {
    Exists = false;
    Version = 1;
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Track = 0;
    // 255 is the genre byte a cleared tag writes.
    GenreID = 255;
    LyricsExists = false;
    LyricsSize = 0;
    Lyrics.clear();
    Author.clear();
    ExtendedArtist.clear();
    ExtendedAlbum.clear();
    ExtendedTitle.clear();
    ExtendedComment.clear();
    Image.clear();
    LyricsFields.clear();
}

bool TID3v1::Load(const fs::path& path) {
    Clear();
    return ReadTags(path, true);
}

// A read error fails the load: fields read only in part are never taken for the whole.
bool TID3v1::Load(const File& file) {
    Clear();
    return Guarded([&] {
        ReadEnd(file, true);
        return file.Error() == FileError::None;
    });
}

bool TID3v1::ReadTags(const fs::path& path, bool readFields) {
    return Guarded([&] {
        File file;
        if (!file.Open(path, OpenMode::ReadDenyWrite)) return false;
        ReadEnd(file, readFields);
        return file.Error() == FileError::None;
    });
}

bool ReplaceEndOfFile(File& file, std::int64_t at, std::string_view oldTail,
                      std::string_view tail) {
    // `size` is the file size when `oldTail` holds every byte from `at` to the end.
    const std::int64_t size = at + std::ssize(oldTail);
    if (ReplaceTail(file, at, size, tail)) return true;
    // The results of these two calls are not checked; the store fails either way.
    file.WriteAt(at, oldTail);  // best effort: put back what was there
    file.Truncate(size);
    return false;
}

bool TID3v1::Store(const fs::path& path) {
    return Guarded([&] {
        ClearReadOnly(path);
        File file;
        return file.Open(path, OpenMode::ReadWriteDenyWrite) && Store(file, path);
    });
}

// The old record and block are found, and the new ones built, before anything is cut,
// all under one open: a file that cannot be written is left whole.
bool TID3v1::Store(File& file, const fs::path& path) {
    return Guarded([&] {
        file.ClearError();
        // Taken before ReadEnd, so `oldTail` spans exactly from the cut to this size.
        const std::int64_t size = file.Size();
        const EndOfFile old = ReadEnd(file, false);
        if (file.Error() != FileError::None) return false;  // the end is not known for sure
        // Another program that ignores locks may have added to the end since it was read.
        if (!file.IsUnchanged()) return file.Fail(FileError::Changed);
        const bool writeBlock = WantsLyricsBlock(old.block);
        const std::string tail = (writeBlock ? BuildLyricsBlock() : std::string()) + BuildRecord();
        // The old tail is kept so that ReplaceEndOfFile can put it back and the observer can see
        // what the write replaces.
        std::string oldTail(static_cast<std::size_t>(size - old.cut), '\0');
        if (!old.end.ReadExactAt(old.cut, oldTail)) return false;
        const PlannedWrite planned{path, file.Identity(), FileRegion::End, oldTail, tail, false};
        if (!Observed(Observer, planned,
                      [&] { return ReplaceEndOfFile(file, old.cut, oldTail, tail); }))
            return false;

        Exists = true;
        // LyricsExists is true when a block was written, false when an old block was cut without
        // replacement, and otherwise left as it was.
        if (writeBlock) {
            LyricsExists = true;
        } else if (old.block) {
            LyricsExists = false;
        }
        return true;
    });
}

bool TID3v1::WriteTags(const fs::path& path) {
    return Guarded([&] {
        ClearReadOnly(path);
        File file;
        if (!file.Open(path, OpenMode::ReadWriteDenyWrite)) return false;
        // Appends at the current end without looking for tags already there, so it decides the
        // block as if the file held none.
        const bool writeBlock = WantsLyricsBlock(false);
        const std::string tail = (writeBlock ? BuildLyricsBlock() : std::string()) + BuildRecord();
        if (!file.WriteAt(file.Size(), tail)) return false;
        if (writeBlock) LyricsExists = true;
        return true;
    });
}

// Cuts only what a fresh look at the file finds there, whatever earlier loads said.
bool TID3v1::StripTags(const fs::path& path) {
    return Guarded([&] {
        {
            File file;
            // A file that cannot be opened for reading, or has no end tags, counts as already
            // stripped and keeps its read-only flag.
            if (!file.Open(path, OpenMode::ReadDenyWrite)) return true;
            const EndOfFile found = ReadEnd(file, false);
            if (!found.record && !found.block) return true;
        }
        ClearReadOnly(path);
        File file;
        if (!file.Open(path, OpenMode::ReadWriteDenyWrite)) return false;
        // The end is read again under the writable open, so the cut reflects the file as it is
        // now.
        const EndOfFile found = ReadEnd(file, false);
        if (!file.Truncate(found.cut)) return false;
        if (found.record) Exists = false;
        if (found.block) LyricsExists = false;
        return true;
    });
}

std::int32_t TID3v1::LyricsBlockSize() const {
    // The size that counts here covers the block together with its 15-byte trailer; it is 0 when
    // there is no block.
    return LyricsSize > 0 ? LyricsSize + static_cast<std::int32_t>(kTrailerSize) : 0;
}

void TID3v1::SetTitle(std::string_view text) {
    SetLong(Title, ExtendedTitle, text);
}
void TID3v1::SetArtist(std::string_view text) {
    SetLong(Artist, ExtendedArtist, text);
}
void TID3v1::SetAlbum(std::string_view text) {
    SetLong(Album, ExtendedAlbum, text);
}
void TID3v1::SetComment(std::string_view text) {
    SetLong(Comment, ExtendedComment, text);
}
void TID3v1::SetYear(std::string_view text) {
    // The year is trimmed on the right before it is cut, so "1999  " keeps all four digits.
    Year = TrimRight(text).substr(0, kYearField.width);
}

std::string TID3v1::GetTitle() const {
    return LongForm(Title, ExtendedTitle);
}
std::string TID3v1::GetArtist() const {
    return LongForm(Artist, ExtendedArtist);
}
std::string TID3v1::GetAlbum() const {
    return LongForm(Album, ExtendedAlbum);
}
std::string TID3v1::GetComment() const {
    return LongForm(Comment, ExtendedComment);
}

TID3v1::EndOfFile TID3v1::ReadEnd(const File& file, bool readFields) {
    const std::int64_t size = file.Size();
    EndOfFile found{FileEnd(file)};
    std::string record(kRecordSize, '\0');
    // A file shorter than a record has none: nothing before byte 0 is ever read.
    if (size >= kRecordSize && found.end.ReadExactAt(size - kRecordSize, record) &&
        record.starts_with(kRecordMarker)) {
        // Exists is only ever set here, never cleared, so an absent record leaves it as the caller
        // had it.
        Exists = true;
        found.record = true;
        if (readFields) ReadRecordFields(record);
    }
    // For a 1000-byte file with a record, the block must end at 872; without a record it must end
    // at 1000.
    const std::int64_t blockEnd = found.record ? size - kRecordSize : size;
    const std::optional<LyricsBlock> block = FindLyricsBlock(file, found.end, blockEnd);
    found.block = block.has_value();
    found.cut = block ? block->start : blockEnd;
    if (block && readFields) ReadLyricsFields(block->fields);
    return found;
}

void TID3v1::ReadRecordFields(std::string_view record) {
    const auto markByte = static_cast<unsigned char>(record[kTrackMarkOffset]);
    const auto trackByte = static_cast<unsigned char>(record[kTrackOffset]);
    // Version 1.1 is taken when byte 125 is zero and byte 126 is not, or when byte 125 is a space
    // and byte 126 is not; in either case byte 126 becomes the track.
    const bool versionOnePointOne =
        (markByte == 0 && trackByte != 0) || (markByte == ' ' && trackByte != ' ');
    Version = versionOnePointOne ? 2 : 1;

    // These run before ReadLyricsFields, so extended fields from the block replace what the record
    // held.
    SetTitle(FieldOf(record, kTitleField));
    SetArtist(FieldOf(record, kArtistField));
    SetAlbum(FieldOf(record, kAlbumField));
    SetYear(FieldOf(record, kYearField));
    const std::string_view comment = FieldOf(record, kCommentField);
    if (versionOnePointOne) {
        SetComment(comment.substr(0, kShortCommentWidth));
        Track = trackByte;
    } else {
        SetComment(comment);
    }
    GenreID = static_cast<unsigned char>(record[kGenreOffset]);
}

namespace {

// A block inside the ID3v2 tag is part of that tag, whatever its trailer says.
std::int64_t ID3v2TagEnd(const File& file) {
    TagInfo info;
    // Without a readable, marked ID3v2 header this returns 0, so any block start passes the check
    // against it.
    return ReadTagHeader(file, info) && HasTagMarker(info) ? DeclaredTagEnd(info) : 0;
}

// The fields must end exactly where the trailer begins: anything else is not a block that
// could be cut safely.
bool FieldsFillTheBlock(std::string_view fields) {
    while (!fields.empty()) {
        if (fields.size() < kFieldHeaderSize) return false;
        const std::optional<std::int32_t> size = TextToInt(fields.substr(kFieldIdSize, 5));
        // The size must be a number that fits in what is left after the header; a size running
        // past the trailer rejects the whole block.
        if (!size || *size < 0 ||
            static_cast<std::size_t>(*size) > fields.size() - kFieldHeaderSize)
            return false;
        fields.remove_prefix(kFieldHeaderSize + static_cast<std::size_t>(*size));
    }
    return true;
}

}  // namespace

// The block ends at `blockEnd` (the record's start, or the end of the file); LyricsExists
// and LyricsSize are brought up to date on the way.
std::optional<TID3v1::LyricsBlock> TID3v1::FindLyricsBlock(const File& file, const FileEnd& end,
                                                           std::int64_t blockEnd) {
    const std::int64_t trailerPosition = blockEnd - kTrailerSize;
    std::string trailer(kTrailerSize, '\0');
    if (trailerPosition < 0 || !end.ReadExactAt(trailerPosition, trailer) ||
        !trailer.ends_with(kTrailerMarker)) {
        return std::nullopt;
    }
    // LyricsSize counts the bytes from "LYRICSBEGIN" up to the trailer: with the trailer at 857
    // and digits "000050", the block starts at 807.
    LyricsSize = TextToInt(std::string_view(trailer).substr(0, kTrailerDigits)).value_or(0);
    if (LyricsSize <= 0) return std::nullopt;

    const std::int64_t start = trailerPosition - LyricsSize;
    std::string block(static_cast<std::size_t>(LyricsSize), '\0');
    // The block must begin with its marker, lie wholly after any ID3v2 tag, and be filled exactly
    // by its fields before it may be cut.
    if (start < 0 || !end.ReadExactAt(start, block) || !block.starts_with(kBlockBegin) ||
        start < ID3v2TagEnd(file) ||
        !FieldsFillTheBlock(std::string_view(block).substr(kBlockBegin.size()))) {
        LyricsExists = false;
        LyricsSize = 0;
        return std::nullopt;
    }
    LyricsExists = true;
    return LyricsBlock{start, block.substr(kBlockBegin.size())};
}

// Fields follow one another until one is not ours.
void TID3v1::ReadLyricsFields(std::string_view fields) {
    while (!fields.empty()) {
        const std::string_view id = fields.substr(0, kFieldIdSize);
        // The block was already checked by FieldsFillTheBlock, so each size fits what is left.
        const auto size =
            static_cast<std::size_t>(TextToInt(fields.substr(kFieldIdSize, 5)).value_or(0));
        const std::string data(fields.substr(kFieldHeaderSize, size));
        fields.remove_prefix(kFieldHeaderSize + size);
        // Every field is recorded as read, including one with an identifier not handled below,
        // before the loop stops.
        LyricsFields.emplace_back(id, data);

        // The indication field is kept in LyricsFields only; a store builds its own.
        if (id == "IND") continue;
        if (id == "LYR") {
            Lyrics = WithCrLfLineBreaks(Trim(data));
        } else if (id == "INF") {
            SetComment(Trim(data));
        } else if (id == "AUT") {
            Author = Trim(data);
        } else if (id == "EAL") {
            SetAlbum(Trim(data));
        } else if (id == "EAR") {
            SetArtist(Trim(data));
        } else if (id == "ETT") {
            SetTitle(Trim(data));
        } else if (id == "IMG") {
            Image = data;
        } else {
            return;
        }
    }
}

// A block is written for lyrics or an author, or for an image beside a long text; and
// a block the file already held is written again while it has anything to carry.
bool TID3v1::WantsLyricsBlock(bool fileHeldBlock) const {
    const bool anyExtended = !ExtendedTitle.empty() || !ExtendedArtist.empty() ||
                             !ExtendedAlbum.empty() || !ExtendedComment.empty();
    // An image on its own, with no extended text and no block already in the file, gets no block.
    if (!Lyrics.empty() || !Author.empty() || (!Image.empty() && anyExtended)) return true;
    return fileHeldBlock && (!Image.empty() || anyExtended);
}

std::vector<std::pair<std::string_view, std::string_view>> TID3v1::LyricsFieldsToWrite(
    bool fileHeldBlock) const {
    std::vector<std::pair<std::string_view, std::string_view>> written;
    if (!WantsLyricsBlock(fileHeldBlock)) return written;
    const std::pair<std::string_view, const std::string&> fields[] = {
        {"EAL", ExtendedAlbum},   {"EAR", ExtendedArtist}, {"ETT", ExtendedTitle},
        {"INF", ExtendedComment}, {"AUT", Author},         {"LYR", Lyrics},
        {"IMG", Image},
    };
    // substr(8) leaves the two flag characters, "10" or "00", so the written field is "IND00002"
    // followed by them, the same bytes as the constant.
    written.emplace_back(
        "IND", Lyrics.empty() ? kIndicationWithout.substr(8) : kIndicationWithLyrics.substr(8));
    for (const auto& [id, text] : fields) {
        // A field that is blank after trimming is left out; the written data is the untrimmed
        // text, cut to what five size digits can express.
        if (Trim(text).empty()) continue;
        // The views point into this object's members and stay valid only while those members are
        // unchanged.
        written.emplace_back(id, std::string_view(text).substr(0, kMaxFieldData));
    }
    return written;
}

std::string TID3v1::BuildLyricsBlock() const {
    std::string block(kBlockBegin);
    // Callers build a block only after WantsLyricsBlock has agreed, and passing true here accepts
    // every case that call accepts.
    for (const auto& [id, data] : LyricsFieldsToWrite(true))
        block.append(id).append(Digits(data.size(), 5)).append(data);
    // The size digits count "LYRICSBEGIN" and all the fields but not the trailer, matching what
    // FindLyricsBlock subtracts.
    return block + Digits(block.size(), static_cast<int>(kTrailerDigits)) +
           std::string(kTrailerMarker);
}

std::string TID3v1::BuildRecord() const {
    // Starting from zeros leaves every unused byte of a short field zero.
    std::string record(kRecordSize, '\0');
    Put(record, 0, kRecordMarker);
    // Nothing is trimmed after the cut, so a cut just behind a space keeps that space.
    Put(record, kTitleField.offset, TrimRight(GetTitle()).substr(0, kTitleField.width));
    Put(record, kArtistField.offset, TrimRight(GetArtist()).substr(0, kArtistField.width));
    Put(record, kAlbumField.offset, TrimRight(GetAlbum()).substr(0, kAlbumField.width));
    // Year is not trimmed here; SetYear already trimmed it on the way in.
    Put(record, kYearField.offset, std::string_view(Year).substr(0, kYearField.width));
    Put(record, kCommentField.offset, TrimRight(GetComment()).substr(0, kCommentField.width));
    if (Track != 0) {
        // These bytes overlap the last two of the 30-byte comment, turning the record into version
        // 1.1.
        record[kTrackMarkOffset] = '\0';
        record[kTrackOffset] = static_cast<char>(Track);
    }
    record[kGenreOffset] = static_cast<char>(GenreID);
    return record;
}

}  // namespace kavrena
