/*
 * Builds the lists of Facts that describe, in Russian, what storing a file's tags changes.
 * ID3v2Facts compares the field texts taken before transliteration with the tag as it now stands,
 * then adds the comment and link descriptions that are lost, the frames grouped by fate, and the
 * characters Latin-1 readers will not show. ID3v1Facts does the same for the ID3v1 record and its
 * Lyrics3 block, including fields the fixed record width cuts. The `before` arrays must follow the
 * order of kTransliteratedID3v2Fields and kTransliteratedID3v1Fields, because both are matched by
 * index. Every shown value goes through Quoted, so tag bytes are read as code page 1251.
 */
#include "transliteration/Changes.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "transliteration/BatchRun.h"
#include "transliteration/Settings.h"

namespace kavrena {
namespace {

// What a frame holds, in words, for the lists of frames.
constexpr std::pair<std::string_view, std::string_view> kFrameKinds[] = {
    {"APIC", "картинка"},
    {"PIC", "картинка"},
    {"USLT", "слова песни"},
    {"ULT", "слова песни"},
    {"SYLT", "слова по времени"},
    {"SLT", "слова по времени"},
    {"TXXX", "свой текст"},
    {"TXX", "свой текст"},
    {"WXXX", "ссылка"},
    {"WXX", "ссылка"},
    {"COMM", "комментарий"},
    {"COM", "комментарий"},
    {"PRIV", "частные данные"},
    {"UFID", "идентификатор"},
    {"UFI", "идентификатор"},
    {"GEOB", "вложенный файл"},
    {"GEO", "вложенный файл"},
    {"PCNT", "счётчик прослушиваний"},
    {"CNT", "счётчик прослушиваний"},
    {"POPM", "оценка"},
    {"POP", "оценка"},
    {"RVA2", "громкость"},
    {"RVAD", "громкость"},
    {"RVA", "громкость"},
    {"MCDI", "оглавление CD"},
    {"MCI", "оглавление CD"},
    {"TDRC", "дата записи"},
    {"TDRL", "дата выпуска"},
    {"TORY", "год оригинала"},
    {"TOR", "год оригинала"},
    {"TOPE", "исполнитель оригинала"},
    {"TOA", "исполнитель оригинала"},
    {"TIT1", "группа"},
    {"TT1", "группа"},
    {"TOAL", "альбом оригинала"},
    {"TOT", "альбом оригинала"},
    {"TSIZ", "размер звука"},
    {"TSI", "размер звука"},
    {"TPE2", "исполнитель альбома"},
    {"TP2", "исполнитель альбома"},
    {"TPOS", "номер диска"},
    {"TPA", "номер диска"},
    {"TBPM", "темп"},
    {"TLEN", "длительность"},
    {"TPUB", "издатель"},
    {"TIT3", "подзаголовок"},
    {"TSSE", "настройки кодировщика"},
    {"TSOP", "сортировка исполнителя"},
    {"TSOA", "сортировка альбома"},
    {"TSOT", "сортировка названия"},
};

// Searches the table linearly first, so listed ids such as TXXX or WXXX get their own words. Any
// other id starting with T or W falls back to a generic kind (for example, "TCON" gives "текст").
// Anything else gives an empty view, and GroupText then prints the bare id.
std::string_view KindOf(std::string_view id) {
    for (const auto& [frame, kind] : kFrameKinds) {
        if (frame == id) return kind;
    }
    if (id.starts_with('T')) return "текст";
    if (id.starts_with('W')) return "ссылка";
    return {};
}

// The comment language the program writes; a comment read with any other non-empty language is
// reported as changing to this one.
constexpr std::string_view kWrittenLanguage = "eng";

// Both values are tag bytes in code page 1251, quoted as UTF-8, for example: ID3v2 Title: "old" ->
// "new".
std::string FieldLine(std::string_view tag, std::string_view name, std::string_view before,
                      std::string_view after) {
    return std::string(tag) + " " + std::string(name) + ": " + Quoted(before) + " -> " +
           Quoted(after);
}

// Frames of one kind, in the order first met.
struct FrameGroup {
    std::string id;
    int count = 0;
    // The sum of the sizes of the merged frames, printed with SizeText.
    std::int64_t bytes = 0;
    std::string reason;
};

// For example, two APIC frames with no reason read "APIC картинка ×2 " followed by their total
// size; the ×count part appears only when count is above one.
std::string GroupText(const FrameGroup& group) {
    std::string text = group.id;
    if (const std::string_view kind = KindOf(group.id); !kind.empty())
        text.append(" ").append(kind);
    if (group.count > 1) text.append(" ×").append(std::to_string(group.count));
    text.append(" ").append(SizeText(group.bytes));
    if (!group.reason.empty()) text.append(" (").append(group.reason).append(")");
    return text;
}

// Keeps only frames of the given fate and merges them by a linear search, so groups stay in the
// order their first frame appears in the tag.
std::vector<FrameGroup> Grouped(const std::vector<FrameSeen>& frames, FrameFate fate) {
    std::vector<FrameGroup> groups;
    for (const FrameSeen& frame : frames) {
        if (frame.fate != fate) continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const FrameGroup& g) {
            return g.id == frame.id && g.reason == frame.reason;
        });
        // insert returns an iterator to the new group, which the count and size below then update,
        // so the first frame is counted like the rest.
        if (group == groups.end())
            group = groups.insert(groups.end(), {frame.id, 0, 0, frame.reason});
        ++group->count;
        group->bytes += frame.size;
    }
    return groups;
}

void AddFrameList(std::vector<Fact>& facts, const TID3v2& tag, FrameFate fate, FactKind kind,
                  std::string_view title) {
    // Produces at most one Fact per call, and none when no frame has this fate, listing its groups
    // joined by ", ".
    const std::vector<FrameGroup> groups = Grouped(tag.Frames, fate);
    if (groups.empty()) return;
    std::string text = "ID3v2: " + std::string(title) + ": ";
    for (std::size_t i = 0; i < groups.size(); ++i)
        text += (i ? ", " : "") + GroupText(groups[i]);
    facts.push_back({kind, text});
}

// The program writes encoding 0, which readers take as Latin-1: a byte of code page 1251
// whose Latin-1 character differs is shown as that character, or not at all.
std::string UnshownCharacters(std::string_view text) {
    // Descriptions of the characters that will not show, joined by ", ".
    std::string found;
    // Non-ASCII bytes already examined, so each byte is reported once however often it occurs.
    std::string seen;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 || seen.find(c) != std::string::npos) continue;
        seen.push_back(c);
        const std::string written = Cp1251ToUtf8(std::string(1, c));
        std::string shown;
        // Builds the two-byte UTF-8 form of the Latin-1 code point equal to the byte. For example,
        // 0xC0 gives C3 80 (À), while the cp1251 character is Cyrillic А, so it is reported. Bytes
        // 0x80 to 0x9F are C1 controls in Latin-1, so `shown` stays empty and they are reported as
        // not shown at all.
        if (byte >= 0xA0) {
            shown.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            shown.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
        // Bytes whose cp1251 and Latin-1 characters agree, such as 0xA0 or 0xA9, are not reported.
        if (written == shown) continue;
        if (!found.empty()) found += ", ";
        found += "«" + written + "» " +
                 (shown.empty() ? std::string("не покажут вовсе") : "покажут как «" + shown + "»");
    }
    return found;
}

void AddUnshown(std::vector<Fact>& facts, const TID3v2& tag) {
    // Covers the written text fields, including Year and Link, which are not transliterated but
    // are still written in encoding 0.
    const std::pair<std::string_view, const std::string*> written[] = {
        {"Title", &tag.Title},
        {"Artist", &tag.Artist},
        {"Album", &tag.Album},
        {"Year", &tag.Year},
        {"Genre", &tag.Genre},
        {"Comment", &tag.Comment},
        {"Composer", &tag.Composer},
        {"Encoder", &tag.Encoder},
        {"CopyrightText", &tag.CopyrightText},
        {"Language", &tag.Language},
        {"Link", &tag.Link},
    };
    for (const auto& [name, text] : written) {
        if (const std::string found = UnshownCharacters(*text); !found.empty())
            facts.push_back({FactKind::Unshown, "ID3v2 " + std::string(name) + ": " + found});
    }
}

void AddCommentAndLink(std::vector<Fact>& facts, const TID3v2& tag) {
    // An empty language counts as no change.
    const bool otherLanguage =
        !tag.CommentLanguage.empty() && tag.CommentLanguage != kWrittenLanguage;
    // Reported only when there is a comment to lose its description or language; the parts end in
    // ';' and the last one is removed by pop_back below.
    if (!tag.Comment.empty() && (!tag.CommentDescription.empty() || otherLanguage)) {
        std::string text = "ID3v2 Comment:";
        if (!tag.CommentDescription.empty())
            text += " пропадает описание " + Quoted(tag.CommentDescription) + ";";
        if (otherLanguage)
            text +=
                " язык " + Quoted(tag.CommentLanguage) + " -> " + Quoted(kWrittenLanguage) + ";";
        text.pop_back();
        facts.push_back({FactKind::Changed, text});
    }
    // A link description is reported only when the link itself is non-empty.
    if (!tag.Link.empty() && !tag.LinkDescription.empty())
        facts.push_back(
            {FactKind::Changed, "ID3v2 Link: пропадает описание " + Quoted(tag.LinkDescription)});
}

}  // namespace

std::string QuotedUtf8(std::string_view utf8, bool escapeDelete) {
    std::string quoted(1, '"');
    for (char c : utf8) {
        // Bytes of 0x80 and above pass through, so UTF-8 sequences stay whole; a tab, for example,
        // becomes \x09, and DEL is escaped only when asked.
        if (static_cast<unsigned char>(c) < 0x20 || (escapeDelete && c == 0x7F)) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(c)));
            quoted += code;
        } else {
            quoted.push_back(c);
        }
    }
    return quoted.append(1, '"');
}

std::string Quoted(std::string_view text) {
    // Code page 1251 keeps the ASCII controls where UTF-8 has them.
    return QuotedUtf8(Cp1251ToUtf8(text));
}

std::vector<Fact> ID3v2Facts(const TID3v2& tag, const std::array<std::string, 9>& before,
                             bool letters) {
    std::vector<Fact> facts;
    // Stops one short of the end: the last entry, Genre, is compared below against the genre text
    // as read rather than the setter's result. With `letters` false, no transliteration lines are
    // produced at all.
    for (std::size_t i = 0; letters && i + 1 < kTransliteratedID3v2Fields.size(); ++i) {
        const ID3v2Field& field = kTransliteratedID3v2Fields[i];
        if (before[i] != tag.*field.text)
            facts.push_back({FactKind::Transliterated,
                             FieldLine("ID3v2", field.name, before[i], tag.*field.text)});
    }
    // The genre, track and year are written from what was read of them: anything more
    // their frames held is lost.
    const std::string track = tag.Track == 0 ? std::string() : std::to_string(tag.Track);
    // Relies on Genre being the last of the nine fields.
    const std::string& genreBefore = before.back();
    // The flag marks a genre whose read text equals its pre-transliteration field, so any
    // difference is only the letters. Track and year are always real changes: for example,
    // TrackText "3/12" against Track 3 yields "3/12" -> "3". A track of 0 is compared as an empty
    // text.
    const std::tuple<std::string_view, const std::string&, const std::string&, bool> whole[] = {
        {"Genre", tag.GenreText, tag.Genre, tag.GenreText == genreBefore},
        {"Track", tag.TrackText, track, false},
        {"Year", tag.YearText, tag.Year, false},
    };
    for (const auto& [name, old, now, onlyLetters] : whole) {
        if (old != now && (letters || !onlyLetters))
            facts.push_back({onlyLetters ? FactKind::Transliterated : FactKind::Changed,
                             FieldLine("ID3v2", name, old, now)});
    }
    // Fixed order of the remaining facts: comment and link, dropped frames, frames not carried,
    // carried frames, then unshown characters.
    AddCommentAndLink(facts, tag);
    AddFrameList(facts, tag, FrameFate::Dropped, FactKind::Dropped, "удаляются кадры");
    AddFrameList(facts, tag, FrameFate::NotCarried, FactKind::Dropped, "не сохраняются кадры");
    AddFrameList(facts, tag, FrameFate::Carried, FactKind::Kept, "сохраняются кадры");
    AddUnshown(facts, tag);
    return facts;
}

namespace {

struct RecordField {
    std::string_view name;
    std::string text;
    // The bytes the ID3v1 record gives this field.
    std::size_t width;
    std::string_view blockField;  // the Lyrics3 field that holds it whole
};

constexpr std::size_t kFieldWidth = 30;
// With a track number, ID3v1.1 keeps the last two comment bytes for a zero and the track.
constexpr std::size_t kCommentWidthWithTrack = 28;

bool Holds(const std::vector<std::pair<std::string_view, std::string_view>>& fields,
           std::string_view id) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const auto& field) { return field.first == id; });
}

std::string FieldIds(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
    std::string ids;
    for (const auto& [id, data] : fields) {
        if (!ids.empty()) ids.push_back(' ');
        ids.append(id);
    }
    return ids;
}

void AddLyricsFacts(std::vector<Fact>& facts, const TID3v1& tag,
                    const std::vector<std::pair<std::string_view, std::string_view>>& after) {
    // The fields the file held, as read, are compared with `after`, the fields that will be
    // written.
    std::vector<std::pair<std::string_view, std::string_view>> before;
    for (const auto& [id, data] : tag.LyricsFields)
        before.emplace_back(id, data);
    // No fact at all when there was no block and none will be written.
    if (before.empty() && after.empty()) return;
    facts.push_back(
        {FactKind::Lyrics, "Lyrics3: поля " + (before.empty() ? "(блока нет)" : FieldIds(before)) +
                               " -> " + (after.empty() ? "(блока не будет)" : FieldIds(after))});
    std::string lost;
    for (const auto& [id, data] : before) {
        // IND is never listed as lost, even when `after` does not hold it.
        if (id == "IND" || Holds(after, id)) continue;
        if (!lost.empty()) lost.append(", ");
        lost.append(id).append(" ").append(SizeText(std::ssize(data)));
    }
    if (!lost.empty()) facts.push_back({FactKind::Dropped, "Lyrics3: пропадают поля " + lost});
    for (const auto& [id, data] : before) {
        // Only LYR, AUT and IMG are compared by content. A changed one is described as a change of
        // edge spaces or line breaks, with its size before and after.
        if (id != "LYR" && id != "AUT" && id != "IMG") continue;
        for (const auto& [newId, newData] : after) {
            if (newId == id && newData != data)
                facts.push_back({FactKind::Changed, "Lyrics3 " + std::string(id) +
                                                        ": меняются пробелы по краям "
                                                        "или переводы строк (" +
                                                        SizeText(std::ssize(data)) + " -> " +
                                                        SizeText(std::ssize(newData)) + ")"});
        }
    }
}

}  // namespace

std::vector<Fact> ID3v1Facts(const TID3v1& tag, const std::array<std::string, 3>& before,
                             bool fileHeldBlock, bool letters) {
    std::vector<Fact> facts;
    for (std::size_t i = 0; letters && i < kTransliteratedID3v1Fields.size(); ++i) {
        const ID3v1Field& field = kTransliteratedID3v1Fields[i];
        const std::string after = (tag.*field.get)();
        if (before[i] != after)
            facts.push_back(
                {FactKind::Transliterated, FieldLine("ID3v1", field.name, before[i], after)});
    }
    // The block that will be written; a field it holds keeps a too-long text whole.
    const auto block = tag.LyricsFieldsToWrite(fileHeldBlock);
    const RecordField fields[] = {
        {"Title", TrimRight(tag.GetTitle()), kFieldWidth, "ETT"},
        {"Artist", TrimRight(tag.GetArtist()), kFieldWidth, "EAR"},
        {"Album", TrimRight(tag.GetAlbum()), kFieldWidth, "EAL"},
        {"Comment", TrimRight(tag.GetComment()),
         tag.Track != 0 ? kCommentWidthWithTrack : kFieldWidth, "INF"},
    };
    // Texts are trimmed on the right first, so trailing spaces never count toward the width.
    for (const RecordField& field : fields) {
        if (field.text.size() <= field.width) continue;
        const std::string width = std::to_string(field.width);
        // Whole only past 30 bytes. A comment of 29 or 30 bytes with a track exceeds its 28-byte
        // width but not 30, so it is reported as cut even when INF holds it. For example, a
        // 45-byte title with ETT in the block gives a Lyrics fact; without ETT, it gives a Cut
        // fact quoting its first 30 bytes.
        const bool whole = Holds(block, field.blockField) && field.text.size() > kFieldWidth;
        // Kept whole in the block, the text is not lost: it only has two places.
        facts.push_back(
            {whole ? FactKind::Lyrics : FactKind::Cut,
             "ID3v1 " + std::string(field.name) +
                 (whole ? ": в записи первые " + width + " байт, целиком — в блоке Lyrics3"
                        : " обрезается до " + width + " байт: " +
                              Quoted(std::string_view(field.text).substr(0, field.width)))});
    }
    // The Lyrics3 facts come after all ID3v1 record facts.
    AddLyricsFacts(facts, tag, block);
    return facts;
}

}  // namespace kavrena
