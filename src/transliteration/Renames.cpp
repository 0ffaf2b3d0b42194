#include "transliteration/Renames.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>

#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "transliteration/Changes.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRefusedByFat = "<>:/\\|?*";
constexpr char kFatReplacement = '_';
constexpr int kMostNumbers = 999;

// The length of the UTF-8 character that starts with `lead`, in text known to be UTF-8.
std::size_t CharacterLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    return lead < 0xF0 ? 3 : 4;
}

// The code page 1251 byte of a UTF-8 character; none when the code page lacks it.
std::optional<char> Cp1251Of(std::string_view character) {
    if (character.size() == 1) return character[0];
    const std::u16string units = Utf8ToUtf16(character);
    if (units.size() != 1) return std::nullopt;
    const char byte = Cp1251FromUnit(units[0]);
    if (byte == kUnmappable) return std::nullopt;
    return byte;
}

// UTF-8 text in the scheme: each stretch the code page can hold is transliterated whole, so
// that its letters see their neighbours; the characters between stay.
std::string LatinUtf8(std::string_view text, const TranslitOptions& options) {
    std::string out;
    std::string stretch;
    const auto flush = [&] {
        out += Cp1251ToUtf8(Transliterate(stretch, options));
        stretch.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view character =
            text.substr(at, CharacterLength(static_cast<unsigned char>(text[at])));
        if (const std::optional<char> byte = Cp1251Of(character)) {
            stretch.push_back(*byte);
        } else {
            flush();
            out += character;
        }
        at += character.size();
    }
    flush();
    return out;
}

std::size_t ExtensionStart(std::string_view name, bool keepExtension) {
    const std::size_t dot = name.rfind('.');
    return keepExtension && dot != std::string_view::npos && dot > 0 ? dot : name.size();
}

std::string FatSafe(std::string name) {
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || kRefusedByFat.find(c) != std::string::npos) {
            c = kFatReplacement;
        } else if (c == '"') {
            c = '\'';
        }
    }
    const std::size_t kept = name.find_last_not_of(". ");
    name.resize(kept == std::string::npos ? 0 : kept + 1);
    return name.empty() ? std::string(1, kFatReplacement) : name;
}

// Signs a scheme drops can leave no stem, and ".mp3" is a hidden file with no extension.
std::string KeptStem(std::string latin, std::string_view body) {
    return latin.empty() && !body.empty() ? std::string(1, kFatReplacement) : latin;
}

// Windows takes these names, whatever follows their first dot, for devices: such a file
// could be neither opened nor removed there.
std::string NotADevice(std::string name) {
    static constexpr std::string_view kDevices[] = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    const std::size_t end = std::min(name.find('.'), name.size());
    std::string device = name.substr(0, end);
    for (char& c : device)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::find(std::begin(kDevices), std::end(kDevices), device) != std::end(kDevices))
        name.insert(end, 1, kFatReplacement);
    return name;
}

// Bytes on Linux file systems, UTF-16 units on Windows: the system refuses longer names.
constexpr std::size_t kLongestName = 255;

std::string_view ReasonRenameFailed(bool folder) {
    return folder ? "папку не удалось переименовать" : "файл не удалось переименовать";
}

}  // namespace

std::string LatinName(std::string_view name, const TranslitOptions& options, bool keepExtension) {
    const std::size_t split = ExtensionStart(name, keepExtension);
    const std::string_view body = name.substr(0, split);
    const std::string_view extension = name.substr(split);
    std::string latin =
        IsUtf8(name) ? FatSafe(KeptStem(LatinUtf8(body, options), body) + std::string(extension))
                     : FatSafe(KeptStem(Cp1251ToUtf8(Transliterate(body, options)), body) +
                               Cp1251ToUtf8(extension));
    // A name the user gave is theirs; only a new one is kept off the devices.
    return latin == name ? latin : NotADevice(std::move(latin));
}

std::string NumberedName(std::string_view name, int number, bool keepExtension) {
    const std::size_t split = ExtensionStart(name, keepExtension);
    return std::string(name.substr(0, split)) + " (" + std::to_string(number) + ")" +
           std::string(name.substr(split));
}

std::string QuotedName(std::string_view name) {
    return QuotedUtf8(IsUtf8(name) ? std::string(name) : Cp1251ToUtf8(name), true);
}

RenameResult RenameToLatin(const fs::path& path, bool folder, const TranslitOptions& options,
                           WriteObserver* journal, PromisedNames* preview) {
    const std::string name = PathText(path.filename());
    const std::string latin = LatinName(name, options, !folder);
    if (latin == name) return {};
    const fs::path parent = path.parent_path();
    for (int number = 1; number <= kMostNumbers; ++number) {
        const std::string candidate = number == 1 ? latin : NumberedName(latin, number, !folder);
        const fs::path target = parent / PathFromArgument(candidate);
        if (target.filename().native().size() > kLongestName)
            return {{},
                    std::string(ReasonRenameFailed(folder)) + " в " + QuotedName(candidate) +
                        ": имя длиннее 255 байт"};
        if (EntryIdentityOf(target).size >= 0) continue;
        if (preview != nullptr) {
            if (!preview->insert(target).second) continue;  // an earlier file's, in this preview
            return {target, {}};
        }
        const PlannedRename planned{path, target, EntryIdentityOf(path), folder};
        if (planned.identity.size < 0)
            return {{}, std::string(ReasonRenameFailed(folder)) + ": под этим именем ничего нет"};
        if (journal != nullptr && !journal->BeforeRename(planned))
            return {{},
                    std::string(ReasonRenameFailed(folder)) +
                        ": журнал отмены не записан: " + journal->WhyRefused()};
        const bool renamed = RenameWithoutReplacing(path, target);
        if (journal != nullptr) journal->AfterRename(planned, renamed);
        if (renamed) return {target, {}};
        // Taken meanwhile: the next number is tried.
        if (EntryIdentityOf(target).size < 0)
            return {{}, std::string(ReasonRenameFailed(folder)) + " в " + QuotedName(candidate)};
    }
    return {{},
            std::string(ReasonRenameFailed(folder)) + ": заняты все имена от " + QuotedName(latin) +
                " до " + QuotedName(NumberedName(latin, kMostNumbers, !folder))};
}

}  // namespace kavrena
