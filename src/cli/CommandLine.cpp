/*
 * Turns command-line arguments into Options, expands the given paths into the list of .mp3 files
 * to work on, and makes path text safe to print on a terminal. ParseArguments walks the arguments
 * once, handing flags to the kFlags table and valued options to ValueOf. It then rejects bad
 * combinations through Conflict and only after that settles the final action from the dry-run and
 * show switches. CollectFiles expands folders depth first through CollectFolder and records
 * listing failures instead of stopping. PrintableName keeps valid UTF-8 text and escapes control
 * characters and broken byte sequences.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Folder.h"
#include "transliteration/Settings.h"

namespace kavrena::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCannotReadFolder = "папку не удалось прочитать";

// Lowercasing touches only the bytes A–Z, so ".Mp3" becomes ".mp3" and matches, while non-ASCII
// bytes pass through unchanged.
bool HasMp3Extension(const fs::path& path) {
    std::string extension = PathText(path.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return extension == ".mp3";
}

// Compares native filename strings code unit by code unit, with no locale, so "B.mp3" (0x42) sorts
// before "a.mp3" (0x61).
bool ByName(const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
}

// A folder's own files are appended before any subfolder is entered, and each subfolder is
// recorded in collected.folders just before its contents. A folder that cannot be listed adds one
// failure entry and ends only that branch. Without recursive, subfolders are never collected.
void CollectFolder(const fs::path& folder, bool recursive, Collected& collected) {
    std::vector<FolderEntry> entries;
    std::error_code error;
    if (!ListFolder(folder, entries, error)) {
        collected.failures.push_back({folder,
                                      folder,
                                      FileOutcome::Failed,
                                      std::string(kCannotReadFolder) + ": " + error.message(),
                                      {}});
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
    // Sorting here makes the order independent of the order in which the folder listing returns
    // entries.
    std::sort(files.begin(), files.end(), ByName);
    std::sort(folders.begin(), folders.end(), ByName);
    collected.files.insert(collected.files.end(), files.begin(), files.end());
    for (const fs::path& sub : folders) {
        collected.folders.push_back(sub);
        CollectFolder(sub, recursive, collected);
    }
}

struct CodePoint {
    std::size_t length;  // 0: the bytes here are no UTF-8
    char32_t value;
};

// Needs at least one byte, because bytes[0] is read unchecked. The mask 0x7F >> length keeps the
// lead's payload bits. For "é" (C3 A9): length 2, C3 & 0x1F = 3, and (3 << 6) | (A9 & 0x3F) =
// 0xE9.
CodePoint NextCodePoint(std::string_view bytes) {
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are invalid
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {1, lead};
    // Leads C0, C1 and F5–FF get length 0, so they are never accepted.
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                                                              : 0;
    // A sequence cut short by the end of the input counts as invalid, not as a shorter character.
    if (length == 0 || bytes.size() < length) return {0, 0};
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above the Unicode range. E0 80 80 decodes to
    // 0, which is below 0x800, so it fails; F4 90 80 80 exceeds 0x10FFFF.
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {0, 0};
    return {length, value};
}

// Characters that move the cursor or end a line in some terminal.
bool IsControl(char32_t value) {
    // Covers C0 controls, DEL with the C1 range, and the Unicode line and paragraph separators.
    return value < 0x20 || (value >= 0x7F && value < 0xA0) || value == 0x2028 || value == 0x2029;
}

// Each byte becomes four characters of uppercase hex, so 0x1B turns into "\x1B"; the 8-byte buffer
// holds those four plus the terminator.
void AppendEscaped(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += code;
    }
}

}  // namespace

std::string PrintableName(const fs::path& path) {
    const std::string text = PathText(path);
    const std::string_view bytes = text;
    // Where the backslash separates folders it is no escape.
    constexpr bool kEscapeBackslash = fs::path::preferred_separator != '\\';
    // Fast path: text that is entirely printable ASCII is returned as is, without decoding.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) {
            return c >= 0x20 && c < 0x7F && (c != '\\' || !kEscapeBackslash);
        })) {
        return text;
    }
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const CodePoint next = NextCodePoint(bytes.substr(at));
        // An invalid sequence moves ahead one byte, so each following byte is tried again as a
        // possible lead.
        const std::size_t length = std::max<std::size_t>(next.length, 1);
        // Doubling the backslash keeps an escaped "\x41" apart from a name that really contains
        // those characters.
        if (next.length == 1 && next.value == '\\' && kEscapeBackslash) {
            out += "\\\\";
        } else if (next.length == 0 || IsControl(next.value)) {
            // A control character is escaped as the whole UTF-8 sequence, for example U+2028 as
            // \xE2\x80\xA8.
            AppendEscaped(out, bytes.substr(at, length));
        } else {
            out.append(bytes.substr(at, length));
        }
        at += length;
    }
    return out;
}

namespace {

Parsed Wrong(std::string reason) {
    return {std::nullopt, std::move(reason)};
}

// Starts from default Options; Help and Version use it to return at once, ignoring any later
// arguments.
Parsed Only(Action action) {
    Options options;
    options.action = action;
    return {options, {}};
}

// Options that take no value; each sets what it names.
struct Flag {
    std::string_view name;
    // dryRun and show are passed apart from Options because they only pick the action after all
    // arguments are read.
    void (*set)(Options&, bool& dryRun, bool& show);
};

// Later flags override earlier ones, so "--rename --no-rename" leaves rename off.
constexpr Flag kFlags[] = {
    {"--dry-run", [](Options&, bool& dryRun, bool&) { dryRun = true; }},
    {"--show", [](Options&, bool&, bool& show) { show = true; }},
    {"--recursive", [](Options& o, bool&, bool&) { o.recursive = true; }},
    {"--keep-frames", [](Options& o, bool&, bool&) { o.keepFrames = true; }},
    {"--no-keep-frames", [](Options& o, bool&, bool&) { o.keepFrames = false; }},
    {"--no-journal", [](Options& o, bool&, bool&) { o.journal = false; }},
    {"--ascii", [](Options& o, bool&, bool&) { o.ascii = true; }},
    {"--no-ascii", [](Options& o, bool&, bool&) { o.ascii = false; }},
    {"--rename", [](Options& o, bool&, bool&) { o.rename = true; }},
    {"--no-rename", [](Options& o, bool&, bool&) { o.rename = false; }},
    {"--undo", [](Options& o, bool&, bool&) { o.action = Action::Undo; }},
    {"--history", [](Options& o, bool&, bool&) { o.action = Action::History; }},
};

// "--name VALUE" or "--name=VALUE"; nothing when `argument` is another option.
std::optional<std::string> ValueOf(std::string_view name, const std::vector<std::string>& arguments,
                                   std::size_t& i) {
    const std::string& argument = arguments[i];
    // The next argument is taken as the value even if it starts with '-', and i moves past it. At
    // the end of the list the value is an empty string, as it is for "--scheme=".
    if (argument == name) return i + 1 < arguments.size() ? arguments[++i] : std::string();
    if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=')
        return argument.substr(name.size() + 1);
    return std::nullopt;
}

std::string SchemeNames() {
    std::string names;
    for (const SchemeInfo& info : Schemes())
        names.append(names.empty() ? "" : ", ").append(info.name);
    return names;
}

// Returns only the first conflict found, in this order. Every action other than undo and history
// needs at least one path.
std::optional<std::string> Conflict(const Options& options, bool dryRun, bool show) {
    if (dryRun && show) return "--dry-run и --show не используются вместе";
    if (options.action == Action::ListSchemes)
        return dryRun || show || !options.paths.empty()
                   ? std::optional<std::string>("--list-schemes не принимает путей")
                   : std::nullopt;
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
        // "-" alone counts as a path, and after "--" every argument does, even one that starts
        // with '-'.
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            options.paths.push_back(PathFromArgument(argument));
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            return Only(Action::Help);
        } else if (argument == "--version") {
            return Only(Action::Version);
        } else if (argument == "--list-schemes") {
            options.action = Action::ListSchemes;
        } else if (const auto cap = ValueOf("--journal-cap", arguments, i)) {
            options.journalCap = ParseSize(*cap);
            if (!options.journalCap)
                return Wrong("--journal-cap ждёт размер: байты или число с K, M, G");
        } else if (const auto scheme = ValueOf("--scheme", arguments, i)) {
            options.scheme = SchemeNamed(*scheme);
            // The empty check comes first, so a missing name gets the list of schemes rather than
            // the "unknown scheme" message.
            if (scheme->empty()) return Wrong("--scheme ждёт имя схемы: " + SchemeNames());
            if (!options.scheme)
                return Wrong("неизвестная схема «" + *scheme + "»; есть схемы: " + SchemeNames());
        } else if (const auto flag =
                       std::find_if(std::begin(kFlags), std::end(kFlags),
                                    [&](const Flag& f) { return f.name == argument; });
                   flag != std::end(kFlags)) {
            flag->set(options, dryRun, show);
        } else if (argument.starts_with("--")) {
            return Wrong("неизвестный параметр " + argument);
        } else {
            // "-rn" sets recursive and dry-run. One unknown letter rejects the whole argument,
            // even after valid letters were applied.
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
        // The single allowed path is read as a run name, and paths are cleared so nothing gets
        // collected.
        if (!options.paths.empty()) options.undoRun = PathText(options.paths.front());
        options.paths.clear();
    } else if (options.action != Action::History && options.action != Action::ListSchemes) {
        // Dry-run wins over show here, but Conflict has already rejected the two together.
        options.action = dryRun ? Action::DryRun : show ? Action::Show : Action::Transliterate;
    }
    return {options, {}};
}

Collected CollectFiles(const std::vector<fs::path>& paths, bool recursive) {
    Collected collected;
    std::vector<FileIdentity> given;
    for (const fs::path& path : paths) {
        if (IsDirectory(path)) {
            // Folders are compared by identity, not path text, so different spellings or links to
            // the same folder still match below.
            given.push_back(EntryIdentityOf(path));
            CollectFolder(path, recursive, collected);
        } else {
            collected.files.push_back(path);  // a missing file fails in the run, with its reason
        }
    }
    // A folder given keeps its name, also where it lies below another one given.
    std::erase_if(collected.folders, [&](const fs::path& folder) {
        // Removes any collected subfolder that is itself one of the folders given.
        const FileIdentity identity = EntryIdentityOf(folder);
        return std::any_of(given.begin(), given.end(),
                           [&](const FileIdentity& g) { return g.SameFile(identity); });
    });
    return collected;
}

}  // namespace kavrena::cli
