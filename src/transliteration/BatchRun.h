#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "platform/File.h"
#include "transliteration/Changes.h"
#include "transliteration/Schemes.h"

namespace kavrena {

// The four questions the run asks of a file list; the window's list and the command
// line both answer them.
class FileListSource {
  public:
    virtual ~FileListSource() = default;
    virtual int ItemCount() const = 0;
    virtual bool IsSelected(int index) const = 0;
    virtual std::filesystem::path ItemText(int index) const = 0;
    virtual std::filesystem::path Folder() const = 0;
};

enum class FileOutcome { Transliterated, NoTags, Failed };

struct FileReport {
    std::filesystem::path item;  // the item's text as the list gave it
    std::filesystem::path path;
    FileOutcome outcome = FileOutcome::NoTags;
    std::string reason;       // UTF-8, Russian; set when the file failed
    std::vector<Fact> facts;  // what the stores change, beyond the letters too
    bool id3v2Written = false;
    bool id3v1Written = false;
    bool folder = false;                   // a folder the run renamed, not a file
    std::filesystem::path renamedTo = {};  // the path under its new name, when it got one
};

struct BatchResult {
    int selected = 0;
    int done = 0;          // the selected files the run went through
    bool stopped = false;  // asked to stop: the selected files after the first `done` are untouched
    std::vector<FileReport> failures;
    int withDroppedFrames = 0;  // files that lose frames or Lyrics3 fields
    int withOtherLosses = 0;    // files whose fields lose more than their letters
    int renamed = 0;            // files and folders given Latin names
};

// Asked before each file; true ends the run there, between two files.
using StopRequested = std::function<bool()>;

// What a run does besides the default.
struct RunOptions {
    bool dryRun = false;               // read and tell, write nothing
    bool keepFrames = false;           // carry the frames the program does not write
    WriteObserver* journal = nullptr;  // told of every change before it is made
    StopRequested stopRequested;       // asked before each file
    TranslitOptions translit;          // the scheme the fields are written in
    // Also give each file that went through a Latin name, after its tags are stored, and
    // then these folders, deepest first, unless the run was stopped.
    bool rename = false;
    std::vector<std::filesystem::path> folders;
};

// Shows the closing message: UTF-8 text and caption.
using ShowMessage = std::function<void(const std::string& text, const std::string& caption)>;
using ReportFile = std::function<void(const FileReport& report)>;

inline constexpr std::string_view kApplicationTitle = "Kavrena";
inline constexpr std::string_view kAllDoneMessage = "Все файлы успешно транслитированы!";
inline constexpr std::string_view kReasonNotFound = "файл не найден";
inline constexpr std::string_view kReasonCannotRead =
    "файл не открывается для чтения (занят другой программой или нет прав)";

// The ID3v2 fields the run transliterates, in the order it treats them. The genre keeps its
// spaces; the others are trimmed by their setters.
struct ID3v2Field {
    std::string_view name;
    std::string TID3v2::*text;
    void (TID3v2::*set)(std::string_view);
};
inline constexpr std::array<ID3v2Field, 9> kTransliteratedID3v2Fields = {{
    {"Title", &TID3v2::Title, &TID3v2::SetTitle},
    {"Artist", &TID3v2::Artist, &TID3v2::SetArtist},
    {"Album", &TID3v2::Album, &TID3v2::SetAlbum},
    {"Comment", &TID3v2::Comment, &TID3v2::SetComment},
    {"Composer", &TID3v2::Composer, &TID3v2::SetComposer},
    {"Encoder", &TID3v2::Encoder, &TID3v2::SetEncoder},
    {"CopyrightText", &TID3v2::CopyrightText, &TID3v2::SetCopyrightText},
    {"Language", &TID3v2::Language, &TID3v2::SetLanguage},
    {"Genre", &TID3v2::Genre, &TID3v2::SetGenre},
}};

struct ID3v1Field {
    std::string_view name;
    std::string (TID3v1::*get)() const;
    void (TID3v1::*set)(std::string_view);
};
inline constexpr std::array<ID3v1Field, 3> kTransliteratedID3v1Fields = {{
    {"Title", &TID3v1::GetTitle, &TID3v1::SetTitle},
    {"Artist", &TID3v1::GetArtist, &TID3v1::SetArtist},
    {"Album", &TID3v1::GetAlbum, &TID3v1::SetAlbum},
}};

// The folder joined with the item; a root folder gets no doubled separator.
std::filesystem::path ItemPath(const std::filesystem::path& folder,
                               const std::filesystem::path& item);

// Only a tag whose frames were read is written back: another version, or a size past the
// end of the file, would be replaced by an empty tag.
bool CanRewrite(const TID3v2& tag);

// Why a tag that was found is not written back, for the report; empty when nothing is wrong
// with it (an unknown version is no fault of the file).
std::string_view UnreadableTagReason(const TID3v2& tag);

// What a failed file operation tells the user.
std::string_view ReasonOf(FileError error);

// Transliterates the tags of every selected file, in list order, then shows the closing
// message. A file that fails does not stop the run; a stop request does, between files.
BatchResult TransliterateSelected(const FileListSource& list, TID3v1& id3v1, TID3v2& id3v2,
                                  const ShowMessage& showMessage, const ReportFile& reportFile = {},
                                  const RunOptions& options = {});

// A tag was found that the program could not read and left as it is.
bool HoldsUntouchedTag(const FileReport& report);

// Facts a real run tells: everything but the transliteration itself.
bool IsNote(const Fact& fact);

// One line on what the run lost, for the closing message; empty when nothing was.
std::string LossSummary(const BatchResult& result, bool preview = false);

// The first line of the closing message: success only when nothing failed and nothing
// was left undone.
std::string ClosingSummary(const BatchResult& result);
// The summary, then one line per failed file.
std::string ClosingMessage(const BatchResult& result);
// The closing message and, on a line of its own, what the run lost.
std::string ClosingReport(const BatchResult& result);

// Every file of the list selected; items are whole paths, so the folder is empty.
class PathList : public FileListSource {
  public:
    explicit PathList(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}
    int ItemCount() const override { return static_cast<int>(files_.size()); }
    bool IsSelected(int) const override { return true; }
    std::filesystem::path ItemText(int index) const override {
        return files_.at(static_cast<std::size_t>(index));
    }
    std::filesystem::path Folder() const override { return {}; }

  private:
    std::vector<std::filesystem::path> files_;
};

}  // namespace kavrena
