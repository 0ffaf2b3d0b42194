/*
 * Reads and writes the program's small "key = value" settings file and holds the parsers and size
 * formatting used with it. Lines reads the raw lines and SplitLine trims each one and splits it at
 * the first "=". LoadSettings looks each key up in kKeys, whose apply function parses the value
 * into a Settings. Lines it does not understand become problems tagged with the file and line.
 * SaveSetting changes one key in the text, keeps every other line as it was, and swaps the result
 * in through a ".new" file.
 */
#include "transliteration/Settings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/AnsiText.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// apply returns false when the value is not understood; the setting then keeps whatever it held
// before.
struct SettingKey {
    std::string_view key;
    bool (*apply)(Settings&, std::string_view value);
};

constexpr std::array<std::pair<std::string_view, JournalSync>, 3> kSyncNames = {{
    {"end", JournalSync::EndOfRun},
    {"rebuild", JournalSync::BeforeRebuild},
    {"every", JournalSync::EveryFile},
}};

// A switch setting: the member it sets.
template <bool Settings::*member>
bool SetSwitch(Settings& settings, std::string_view value) {
    const auto on = ParseSwitch(value);
    if (on) settings.*member = *on;
    return on.has_value();
}

// Keys match exactly and case-sensitively. A key that appears twice is applied twice, so the last
// valid line wins.
constexpr std::array<SettingKey, 7> kKeys = {{
    {kKeepFramesKey, SetSwitch<&Settings::keepFrames>},
    {kJournalKey, SetSwitch<&Settings::journal>},
    {kJournalCapKey,
     [](Settings& settings, std::string_view value) {
         const auto size = ParseSize(value);
         if (size) settings.journalCap = *size;
         return size.has_value();
     }},
    {kJournalSyncKey,
     [](Settings& settings, std::string_view value) {
         // Only the lowercase names "end", "rebuild" and "every" are accepted.
         for (const auto& [name, sync] : kSyncNames) {
             if (name != value) continue;
             settings.journalSync = sync;
             return true;
         }
         return false;
     }},
    {kSchemeKey,
     [](Settings& settings, std::string_view value) {
         const auto scheme = SchemeNamed(value);
         if (scheme) settings.scheme = *scheme;
         return scheme.has_value();
     }},
    {kAsciiKey, SetSwitch<&Settings::ascii>},
    {kRenameKey, SetSwitch<&Settings::rename>},
}};

struct KeyValue {
    std::string key;
    std::string value;
};

// Nothing for blank lines and comments.
std::optional<KeyValue> SplitLine(std::string_view line) {
    const std::string trimmed = Trim(line);
    // Only a line that begins with "#" is a comment. In "journal = yes # note" the value is "yes #
    // note", which ParseSwitch rejects.
    if (trimmed.empty() || trimmed.starts_with('#')) return std::nullopt;
    const std::size_t equals = trimmed.find('=');
    // A key with no "=" gets an empty value. A known key then fails to parse and is reported as an
    // unclear value.
    if (equals == std::string::npos) return KeyValue{trimmed, {}};
    return KeyValue{Trim(std::string_view(trimmed).substr(0, equals)),
                    Trim(std::string_view(trimmed).substr(equals + 1))};
}

std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    // A file that cannot be opened yields no lines. LoadSettings then returns the defaults with no
    // problems, and SaveSetting starts an empty file.
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Notepad on Windows starts a UTF-8 file with a byte order mark; it is no part of a key.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (!lines.empty() && lines.front().starts_with(kByteOrderMark))
        lines.front().erase(0, kByteOrderMark.size());
    return lines;
}

}  // namespace

fs::path SettingsPath() {
    return ConfigFolder() / "kavrena" / "kavrena.conf";
}

LoadedSettings LoadSettings(const fs::path& path) {
    LoadedSettings loaded;
    // Blank and comment lines are counted too, so the number in a message matches the line an
    // editor shows.
    int number = 0;
    for (const std::string& line : Lines(path)) {
        ++number;
        const std::optional<KeyValue> entry = SplitLine(line);
        if (!entry) continue;
        const auto key = std::find_if(kKeys.begin(), kKeys.end(), [&](const SettingKey& known) {
            return known.key == entry->key;
        });
        const std::string where = PathText(path) + ", строка " + std::to_string(number) + ": ";
        if (key == kKeys.end()) {
            loaded.problems.push_back(where + "неизвестный параметр «" + entry->key + "»");
        } else if (!key->apply(loaded.settings, entry->value)) {
            loaded.problems.push_back(where + "непонятное значение «" + entry->value + "»");
        }
    }
    return loaded;
}

bool SaveSetting(const fs::path& path, std::string_view key, std::string_view value) {
    std::vector<std::string> lines = Lines(path);
    const std::string line = std::string(key) + " = " + std::string(value);
    bool replaced = false;
    for (std::string& old : lines) {
        const std::optional<KeyValue> entry = SplitLine(old);
        // Every line holding the key is matched. The first becomes the new line and later ones
        // become blank lines, which leaves the key set exactly once.
        if (entry && entry->key == key) {
            old = replaced ? std::string() : line;
            replaced = true;
        }
    }
    // A new key goes at the end; comments and other keys keep their places.
    if (!replaced) lines.push_back(line);
    std::string text;
    // The whole file is rewritten with "\n" endings, and the byte order mark stripped by Lines is
    // not written back.
    for (const std::string& kept : lines)
        text += kept + "\n";
    // Written beside and renamed over, so a crash leaves the old settings or the new.
    fs::path temporary = path;
    temporary += ".new";
    File file;
    if (!MakePrivateFolder(path.parent_path())) return false;
    // A ".new" file left behind by an earlier failed save is removed before the file is created
    // afresh.
    RemoveFile(temporary);
    // Sync comes before ReplaceFile so the new bytes are on disk before the rename makes them the
    // settings.
    if (!file.Open(temporary, OpenMode::CreateNew) || !file.WriteAt(0, text) || !file.Sync()) {
        file.Close();
        RemoveFile(temporary);
        return false;
    }
    file.Close();
    return ReplaceFile(temporary, path);
}

std::optional<std::int64_t> ParseSize(std::string_view text) {
    const std::string trimmed = Trim(text);
    if (trimmed.empty()) return std::nullopt;
    std::int64_t unit = 1;
    std::string_view digits = trimmed;
    constexpr std::array<std::pair<char, std::int64_t>, 3> kUnits = {
        {{'K', std::int64_t{1} << 10}, {'M', std::int64_t{1} << 20}, {'G', std::int64_t{1} << 30}}};
    for (const auto& [letter, size] : kUnits) {
        // The suffix is case-insensitive, since letter + 32 is the ASCII lowercase. For example,
        // "1g" gives 1 × 2^30 = 1073741824, and "512" is taken as bytes.
        const char last = digits.back();
        if (last == letter || last == letter + 32) {
            unit = size;
            digits.remove_suffix(1);
            break;
        }
    }
    // A bare suffix such as "K", or more than twelve digits, is rejected.
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value * unit;
}

std::optional<bool> ParseSwitch(std::string_view text) {
    // Matches are exact and lowercase after trimming, so "Yes" and "ON" are rejected.
    constexpr std::array<std::string_view, 4> kOn = {"yes", "on", "true", "1"};
    constexpr std::array<std::string_view, 4> kOff = {"no", "off", "false", "0"};
    const std::string trimmed = Trim(text);
    const std::string_view value = trimmed;
    if (std::find(kOn.begin(), kOn.end(), value) != kOn.end()) return true;
    if (std::find(kOff.begin(), kOff.end(), value) != kOff.end()) return false;
    return std::nullopt;
}

std::string SizeText(std::int64_t bytes) {
    constexpr std::array<std::pair<std::int64_t, const char*>, 3> kUnits = {
        {{std::int64_t{1} << 30, "ГБ"},
         {std::int64_t{1} << 20, "МБ"},
         {std::int64_t{1} << 10, "КБ"}}};
    for (const auto& [size, name] : kUnits) {
        if (bytes < size) continue;
        // This rounds to tenths of the largest unit that fits. For example, 1536 bytes give (15360
        // + 512) / 1024 = 15 tenths, shown as "1,5 КБ".
        const std::int64_t tenths = (bytes * 10 + size / 2) / size;
        std::string number = std::to_string(tenths / 10);
        // The decimal is shown only below ten units, so 150 tenths appear as "15".
        if (tenths % 10 != 0 && tenths < 100) {
            number.push_back(',');
            number.push_back(static_cast<char>('0' + tenths % 10));
        }
        return number.append(" ").append(name);
    }
    // Anything under 1024 is shown as a plain count of bytes.
    return std::to_string(bytes) + " байт";
}

}  // namespace kavrena
