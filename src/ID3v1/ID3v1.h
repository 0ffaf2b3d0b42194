#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrena {

class File;
class WriteObserver;

// Puts `tail` in place of a file's bytes from `at` to its end. When that fails, `oldTail`
// (the bytes that stood there) is put back as well as it can be.
bool ReplaceEndOfFile(File& file, std::int64_t at, std::string_view oldTail, std::string_view tail);

// The 128-byte record that closes an MP3 file and the Lyrics3 v2 block in front of it.
class TID3v1 {
  public:
    TID3v1() { Clear(); }

    bool Exists;
    std::uint8_t Version;  // 1 = version 1.0, 2 = version 1.1
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Year;  // at most 4 characters
    std::string Comment;
    std::uint8_t Track;
    std::uint8_t GenreID;
    bool LyricsExists;
    std::int32_t LyricsSize;
    std::string ExtendedArtist;
    std::string ExtendedAlbum;
    std::string ExtendedTitle;
    std::string ExtendedComment;
    std::string Image;
    std::string Author;
    std::string Lyrics;
    // The block's fields as read, identifier and data, for telling what a store changes.
    std::vector<std::pair<std::string, std::string>> LyricsFields;

    // Told before a store writes anything; not a field of the tag, so Clear keeps it.
    WriteObserver* Observer = nullptr;

    void Clear();
    bool Load(const std::filesystem::path& path);
    bool Load(const File& file);
    bool Store(const std::filesystem::path& path);
    // Through a file already open for writing: nothing opens it again. `path` names the
    // file to the observer.
    bool Store(File& file, const std::filesystem::path& path = {});
    bool ReadTags(const std::filesystem::path& path, bool readFields);
    bool WriteTags(const std::filesystem::path& path);
    bool StripTags(const std::filesystem::path& path);
    std::int32_t LyricsBlockSize() const;
    // The fields a store writes into the block, in order; none when it writes no block.
    // `fileHeldBlock`: the file has a block now.
    std::vector<std::pair<std::string_view, std::string_view>> LyricsFieldsToWrite(
        bool fileHeldBlock) const;

    void SetTitle(std::string_view text);
    void SetArtist(std::string_view text);
    void SetAlbum(std::string_view text);
    void SetComment(std::string_view text);
    void SetYear(std::string_view text);
    std::string GetTitle() const;
    std::string GetArtist() const;
    std::string GetAlbum() const;
    std::string GetComment() const;

  private:
    // The file's last bytes, read once: the record and the Lyrics3 trailer in front of it.
    class FileEnd {
      public:
        explicit FileEnd(const File& file);
        bool ReadExactAt(std::int64_t offset, std::span<char> out) const;

      private:
        const File& file_;
        std::int64_t start_ = 0;
        std::string bytes_;
    };

    struct EndOfFile {
        FileEnd end;
        bool record = false;
        bool block = false;
        std::int64_t cut = 0;  // where the record, or the block in front of it, begins
    };

    struct LyricsBlock {
        std::int64_t start;
        std::string fields;  // the bytes between "LYRICSBEGIN" and the trailer
    };

    EndOfFile ReadEnd(const File& file, bool readFields);
    void ReadRecordFields(std::string_view record);
    std::optional<LyricsBlock> FindLyricsBlock(const File& file, const FileEnd& end,
                                               std::int64_t blockEnd);
    void ReadLyricsFields(std::string_view fields);
    bool WantsLyricsBlock(bool fileHeldBlock) const;
    std::string BuildLyricsBlock() const;
    std::string BuildRecord() const;
};

}  // namespace kavrena
