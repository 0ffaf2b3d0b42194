#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transliteration/Schemes.h"

namespace kavrena {

// What a run does beyond the default, remembered between runs. The command line and the
// window read the same file, so a choice made in one holds in the other; a flag on the
// command line wins over the file.
// When the journal is flushed to the disk (it always reaches the system before a file is
// touched, which a killed process cannot undo).
enum class JournalSync { EndOfRun, BeforeRebuild, EveryFile };

struct Settings {
    bool keepFrames = false;
    bool journal = true;
    std::int64_t journalCap = std::int64_t{1} << 30;
    JournalSync journalSync = JournalSync::BeforeRebuild;
    Scheme scheme = Scheme::Classic;
    bool ascii = false;
    bool rename = false;

    TranslitOptions Translit() const { return {scheme, ascii}; }
};

// A small text file: one "key = value" a line; "#" starts a comment.
//   keep-frames = yes        carry the frames the program does not write
//   journal = yes            keep a journal of every run, for undo
//   journal-cap = 1G         prune the oldest runs past this size (K, M, G or bytes)
//   journal-sync = rebuild   flush the journal to the disk before each rebuilt file and at
//                            the end (rebuild), only at the end (end), or before every file
//                            (every)
//   scheme = classic         the way of writing Latin letters (see --list-schemes)
//   ascii = no               classic too writes the code page's signs as ASCII
//   rename = no              also give the files (and folders below) Latin names
struct LoadedSettings {
    Settings settings;
    std::vector<std::string> problems;  // lines not understood (UTF-8, Russian)
};

std::filesystem::path SettingsPath();
// A missing file gives the defaults with no problem.
LoadedSettings LoadSettings(const std::filesystem::path& path);
// Sets one key, keeping every other line as it was; the file and its folder are made
// when missing.
bool SaveSetting(const std::filesystem::path& path, std::string_view key, std::string_view value);

std::optional<std::int64_t> ParseSize(std::string_view text);
std::optional<bool> ParseSwitch(std::string_view text);
std::string SizeText(std::int64_t bytes);  // "120 байт", "3 КБ", "1,5 МБ", "1 ГБ"

inline constexpr std::string_view kKeepFramesKey = "keep-frames";
inline constexpr std::string_view kJournalKey = "journal";
inline constexpr std::string_view kJournalCapKey = "journal-cap";
inline constexpr std::string_view kJournalSyncKey = "journal-sync";
inline constexpr std::string_view kSchemeKey = "scheme";
inline constexpr std::string_view kAsciiKey = "ascii";
inline constexpr std::string_view kRenameKey = "rename";

}  // namespace kavrena
