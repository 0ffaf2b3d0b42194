#include "cli/CommandLine.h"

#include <algorithm>
#include <system_error>

#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Folder.h"

namespace kavrena::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCannotReadFolder = "папку не удалось прочитать";

bool HasMp3Extension(const fs::path& path) {
    std::string extension = PathText(path.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return extension == ".mp3";
}

bool ByName(const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
}

void CollectFolder(const fs::path& folder, bool recursive, Collected& collected) {
    std::vector<FolderEntry> entries;
    std::error_code error;
    if (!ListFolder(folder, entries, error)) {
        collected.failures.push_back({folder, folder, FileOutcome::Failed,
                                      std::string(kCannotReadFolder) + ": " + error.message()});
        return;
    }
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (const FolderEntry& entry : entries) {
        // Links to folders are not followed: a loop of links would never end.
        if (recursive && entry.kind == FolderEntry::Kind::Folder && !entry.isLink) {
            folders.push_back(entry.path);
        } else if (entry.kind == FolderEntry::Kind::File && HasMp3Extension(entry.path)) {
            files.push_back(entry.path);
        }
    }
    std::sort(files.begin(), files.end(), ByName);
    std::sort(folders.begin(), folders.end(), ByName);
    collected.files.insert(collected.files.end(), files.begin(), files.end());
    for (const fs::path& sub : folders)
        CollectFolder(sub, recursive, collected);
}

}  // namespace

Parsed ParseArguments(const std::vector<std::string>& arguments) {
    Options options;
    bool dryRun = false;
    bool show = false;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            options.paths.push_back(PathFromArgument(argument));
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            return {Options{Action::Help, false, {}}, {}};
        } else if (argument == "--version") {
            return {Options{Action::Version, false, {}}, {}};
        } else if (argument == "--dry-run") {
            dryRun = true;
        } else if (argument == "--show") {
            show = true;
        } else if (argument == "--recursive") {
            options.recursive = true;
        } else if (argument.starts_with("--")) {
            return {std::nullopt, "неизвестный параметр " + argument};
        } else {
            for (char letter : argument.substr(1)) {  // short options may be joined: -rn
                if (letter == 'n') {
                    dryRun = true;
                } else if (letter == 'r') {
                    options.recursive = true;
                } else if (letter == 'h') {
                    return {Options{Action::Help, false, {}}, {}};
                } else if (letter == 'V') {
                    return {Options{Action::Version, false, {}}, {}};
                } else {
                    return {std::nullopt, "неизвестный параметр -" + std::string(1, letter)};
                }
            }
        }
    }
    if (dryRun && show) return {std::nullopt, "--dry-run и --show не используются вместе"};
    if (options.paths.empty()) return {std::nullopt, "не указан ни один файл или папка"};
    options.action = dryRun ? Action::DryRun : show ? Action::Show : Action::Transliterate;
    return {options, {}};
}

Collected CollectFiles(const std::vector<fs::path>& paths, bool recursive) {
    Collected collected;
    for (const fs::path& path : paths) {
        if (IsDirectory(path)) {
            CollectFolder(path, recursive, collected);
        } else {
            collected.files.push_back(path);  // a missing file fails in the run, with its reason
        }
    }
    return collected;
}

}  // namespace kavrena::cli
