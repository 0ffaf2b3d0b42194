#include "cli/CommandLine.h"

#include <algorithm>
#include <system_error>

#include "transliteration/Settings.h"

namespace kavrena::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCannotReadFolder = "папку не удалось прочитать";

bool HasMp3Extension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return extension == ".mp3";
}

bool ByName(const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
}

void CollectFolder(const fs::path& folder, bool recursive, Collected& collected) {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        const fs::path& path = it->path();
        // Links to folders are not followed: a loop of links would never end.
        if (recursive && it->is_directory(statusError) && !it->is_symlink(statusError)) {
            folders.push_back(path);
        } else if (it->is_regular_file(statusError) && HasMp3Extension(path)) {
            files.push_back(path);
        }
    }
    if (error) {
        collected.failures.push_back({folder,
                                      folder,
                                      FileOutcome::Failed,
                                      std::string(kCannotReadFolder) + ": " + error.message(),
                                      {}});
        return;
    }
    std::sort(files.begin(), files.end(), ByName);
    std::sort(folders.begin(), folders.end(), ByName);
    collected.files.insert(collected.files.end(), files.begin(), files.end());
    for (const fs::path& sub : folders)
        CollectFolder(sub, recursive, collected);
}

}  // namespace

namespace {

Parsed Wrong(std::string reason) {
    return {std::nullopt, std::move(reason)};
}

Parsed Only(Action action) {
    Options options;
    options.action = action;
    return {options, {}};
}

// Options that take no value; each sets what it names.
struct Flag {
    std::string_view name;
    void (*set)(Options&, bool& dryRun, bool& show);
};

constexpr Flag kFlags[] = {
    {"--dry-run", [](Options&, bool& dryRun, bool&) { dryRun = true; }},
    {"--show", [](Options&, bool&, bool& show) { show = true; }},
    {"--recursive", [](Options& o, bool&, bool&) { o.recursive = true; }},
    {"--keep-frames", [](Options& o, bool&, bool&) { o.keepFrames = true; }},
    {"--no-keep-frames", [](Options& o, bool&, bool&) { o.keepFrames = false; }},
    {"--no-journal", [](Options& o, bool&, bool&) { o.journal = false; }},
    {"--undo", [](Options& o, bool&, bool&) { o.action = Action::Undo; }},
    {"--history", [](Options& o, bool&, bool&) { o.action = Action::History; }},
};

std::optional<std::string> Conflict(const Options& options, bool dryRun, bool show) {
    if (dryRun && show) return "--dry-run и --show не используются вместе";
    const bool journalAction = options.action == Action::Undo || options.action == Action::History;
    if (journalAction && (dryRun || show))
        return "--undo и --history не используются вместе с --dry-run и --show";
    if (options.action == Action::History && !options.paths.empty())
        return "--history не принимает путей";
    if (options.action == Action::Undo && options.paths.size() > 1)
        return "--undo принимает одно имя прогона (его показывает --history)";
    if (!journalAction && options.paths.empty()) return "не указан ни один файл или папка";
    return std::nullopt;
}

}  // namespace

Parsed ParseArguments(const std::vector<std::string>& arguments) {
    Options options;
    bool dryRun = false;
    bool show = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            options.paths.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            return Only(Action::Help);
        } else if (argument == "--version") {
            return Only(Action::Version);
        } else if (argument == "--journal-cap" || argument.starts_with("--journal-cap=")) {
            std::string value;
            if (argument.size() > 13) {
                value = argument.substr(14);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            }
            options.journalCap = ParseSize(value);
            if (!options.journalCap)
                return Wrong("--journal-cap ждёт размер: байты или число с K, M, G");
        } else if (const auto flag =
                       std::find_if(std::begin(kFlags), std::end(kFlags),
                                    [&](const Flag& f) { return f.name == argument; });
                   flag != std::end(kFlags)) {
            flag->set(options, dryRun, show);
        } else if (argument.starts_with("--")) {
            return Wrong("неизвестный параметр " + argument);
        } else {
            for (char letter : argument.substr(1)) {  // short options may be joined: -rn
                if (letter == 'n') {
                    dryRun = true;
                } else if (letter == 'r') {
                    options.recursive = true;
                } else if (letter == 'h') {
                    return Only(Action::Help);
                } else if (letter == 'V') {
                    return Only(Action::Version);
                } else {
                    return Wrong("неизвестный параметр -" + std::string(1, letter));
                }
            }
        }
    }
    if (const auto conflict = Conflict(options, dryRun, show)) return Wrong(*conflict);
    if (options.action == Action::Undo) {
        if (!options.paths.empty()) options.undoRun = options.paths.front().string();
        options.paths.clear();
    } else if (options.action != Action::History) {
        options.action = dryRun ? Action::DryRun : show ? Action::Show : Action::Transliterate;
    }
    return {options, {}};
}

Collected CollectFiles(const std::vector<fs::path>& paths, bool recursive) {
    Collected collected;
    for (const fs::path& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            CollectFolder(path, recursive, collected);
        } else {
            collected.files.push_back(path);  // a missing file fails in the run, with its reason
        }
    }
    return collected;
}

}  // namespace kavrena::cli
