#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "transliteration/BatchRun.h"

namespace kavrena::cli {

enum class Action { Transliterate, DryRun, Show, Undo, History, ListSchemes, Help, Version };

// What the command line said; a setting it left out comes from the settings file.
struct Options {
    Action action = Action::Transliterate;
    bool recursive = false;
    std::vector<std::filesystem::path> paths;
    std::optional<bool> keepFrames;
    std::optional<bool> journal;
    std::optional<std::int64_t> journalCap;
    std::optional<Scheme> scheme;
    std::optional<bool> ascii;
    std::optional<bool> rename;
    std::string undoRun;  // empty: the last run
};

// Options, or the reason the command line is wrong.
struct Parsed {
    std::optional<Options> options;
    std::string error;
};

Parsed ParseArguments(const std::vector<std::string>& arguments);

// The files a run takes: each file PATH as given, and the ".mp3" files (any case) of each
// folder PATH sorted by name, its subfolders after them when recursive.
struct Collected {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;  // the subfolders gone through, never a PATH
    std::vector<FileReport> failures;            // folders that could not be read
};

Collected CollectFiles(const std::vector<std::filesystem::path>& paths, bool recursive);

// A file name for the terminal, one file to a line: control characters, bytes that are no
// UTF-8 and the backslash that begins an escape are written as escapes ("\x0A", "\\").
std::string PrintableName(const std::filesystem::path& path);

}  // namespace kavrena::cli
