#include "transliteration/Schemes.h"

#include <algorithm>

#include "transliteration/Transliteration.h"

namespace kavrena {
namespace {

// When a letter takes its other form.
enum class When : std::uint8_t {
    Always,
    BeforeSoftVowel,        // the next letter is е, и, ы or й
    WordStartOrAfterVowel,  // first in its word, or after a vowel, й, ъ or ь
    WordStart,              // first in its word
    AfterZe,                // after з
    BetweenLetters,         // inside a word
};

// A small letter (or a sign) of code page 1251 and what it becomes; its capital, where it
// has one, becomes the same, capitalised.
struct Row {
    unsigned char byte;
    std::string_view text;
    std::string_view other = {};  // when `when` holds
    When when = When::Always;
};

struct Entry {
    bool mapped = false;  // otherwise the byte is copied
    bool capital = false;
    std::string_view text;
    std::string_view other;
    When when = When::Always;
};
using Map = std::array<Entry, 256>;

struct CasePair {
    unsigned char small;
    unsigned char capital;
};

// The Cyrillic letters of the code page beyond а..я: Russian, Ukrainian, Belarusian,
// Serbian and Macedonian.
constexpr CasePair kOtherPairs[] = {
    {0xB8, 0xA8},  // ё
    {0xB3, 0xB2},  // і
    {0xBF, 0xAF},  // ї
    {0xBA, 0xAA},  // є
    {0xB4, 0xA5},  // ґ
    {0xA2, 0xA1},  // ў
    {0x90, 0x80},  // ђ
    {0x83, 0x81},  // ѓ
    {0x9A, 0x8A},  // љ
    {0x9C, 0x8C},  // њ
    {0x9D, 0x8D},  // ќ
    {0x9E, 0x8E},  // ћ
    {0x9F, 0x8F},  // џ
    {0xBC, 0xA3},  // ј
    {0xBE, 0xBD},  // ѕ
};

constexpr std::optional<unsigned char> CapitalOf(unsigned char small) {
    if (small >= 0xE0) return static_cast<unsigned char>(small - 0x20);
    for (const CasePair& pair : kOtherPairs) {
        if (pair.small == small) return pair.capital;
    }
    return std::nullopt;
}

constexpr bool IsCapitalByte(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDF)) return true;
    return std::any_of(std::begin(kOtherPairs), std::end(kOtherPairs),
                       [byte](const CasePair& pair) { return pair.capital == byte; });
}

constexpr bool IsCyrillicByte(unsigned char byte) {
    if (byte >= 0xC0) return true;
    return std::any_of(std::begin(kOtherPairs), std::end(kOtherPairs),
                       [byte](const CasePair& p) { return p.small == byte || p.capital == byte; });
}

constexpr bool IsLetterByte(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || IsCapitalByte(byte) || IsCyrillicByte(byte);
}

// Byte tables for the three questions every letter may ask of its neighbours.
struct ByteClasses {
    std::array<bool, 256> letter{};
    std::array<bool, 256> capital{};
    std::array<bool, 256> cyrillic{};
};
constexpr ByteClasses kClasses = [] {
    ByteClasses classes;
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        classes.letter[b] = IsLetterByte(b);
        classes.capital[b] = IsCapitalByte(b);
        classes.cyrillic[b] = IsCyrillicByte(b);
    }
    return classes;
}();

// а..я: a small letter's byte from its place in the alphabet.
constexpr unsigned char Small(int place) {
    return static_cast<unsigned char>(0xE0 + place);
}
constexpr unsigned char kSmallYo = 0xB8;
constexpr unsigned char kSmallI = 0xB3;       // і
constexpr unsigned char kSmallYi = 0xBF;      // ї
constexpr unsigned char kSmallYe = 0xBA;      // є
constexpr unsigned char kSmallGhe = 0xB4;     // ґ
constexpr unsigned char kSmallShortU = 0xA2;  // ў
constexpr unsigned char kSmallDje = 0x90;
constexpr unsigned char kSmallGje = 0x83;
constexpr unsigned char kSmallLje = 0x9A;
constexpr unsigned char kSmallNje = 0x9C;
constexpr unsigned char kSmallKje = 0x9D;
constexpr unsigned char kSmallTshe = 0x9E;
constexpr unsigned char kSmallDzhe = 0x9F;
constexpr unsigned char kSmallJe = 0xBC;
constexpr unsigned char kSmallDze = 0xBE;
constexpr unsigned char kApostrophe = 0x27;
constexpr unsigned char kRightQuote = 0x92;  // ’, the Ukrainian apostrophe in many texts

// GOST 7.79-2000, System B. The apostrophe inside a word (Ukrainian, Belarusian) is doubled;
// a quote mark stays one.
constexpr Row kGostB[] = {
    {Small(0), "a"},
    {Small(1), "b"},
    {Small(2), "v"},
    {Small(3), "g"},
    {Small(4), "d"},
    {Small(5), "e"},
    {kSmallYo, "yo"},
    {Small(6), "zh"},
    {Small(7), "z"},
    {Small(8), "i"},
    {Small(9), "j"},
    {Small(10), "k"},
    {Small(11), "l"},
    {Small(12), "m"},
    {Small(13), "n"},
    {Small(14), "o"},
    {Small(15), "p"},
    {Small(16), "r"},
    {Small(17), "s"},
    {Small(18), "t"},
    {Small(19), "u"},
    {Small(20), "f"},
    {Small(21), "x"},
    {Small(22), "cz", "c", When::BeforeSoftVowel},
    {Small(23), "ch"},
    {Small(24), "sh"},
    {Small(25), "shh"},
    {Small(26), "``"},
    {Small(27), "y`"},
    {Small(28), "`"},
    {Small(29), "e`"},
    {Small(30), "yu"},
    {Small(31), "ya"},
    {kSmallGhe, "g`"},
    {kSmallYe, "ye"},
    {kSmallI, "i"},
    {kSmallYi, "yi"},
    {kSmallShortU, "u`"},
    {kSmallGje, "g`"},
    {kSmallDze, "z`"},
    {kSmallJe, "j`"},
    {kSmallLje, "l`"},
    {kSmallNje, "n`"},
    {kSmallKje, "k`"},
    {kSmallDzhe, "dh"},
    {kApostrophe, "'", "''", When::BetweenLetters},
    {kRightQuote, "'", "''", When::BetweenLetters},
};

// ICAO Doc 9303, as Russian passports write names since 2013.
constexpr Row kIcao[] = {
    {Small(0), "a"},   {Small(1), "b"},     {Small(2), "v"},     {Small(3), "g"},
    {Small(4), "d"},   {Small(5), "e"},     {kSmallYo, "e"},     {Small(6), "zh"},
    {Small(7), "z"},   {Small(8), "i"},     {Small(9), "i"},     {Small(10), "k"},
    {Small(11), "l"},  {Small(12), "m"},    {Small(13), "n"},    {Small(14), "o"},
    {Small(15), "p"},  {Small(16), "r"},    {Small(17), "s"},    {Small(18), "t"},
    {Small(19), "u"},  {Small(20), "f"},    {Small(21), "kh"},   {Small(22), "ts"},
    {Small(23), "ch"}, {Small(24), "sh"},   {Small(25), "shch"}, {Small(26), "ie"},
    {Small(27), "y"},  {Small(28), ""},     {Small(29), "e"},    {Small(30), "iu"},
    {Small(31), "ia"}, {kSmallGhe, "g"},    {kSmallYe, "ie"},    {kSmallI, "i"},
    {kSmallYi, "i"},   {kSmallShortU, "u"}, {kSmallDje, "d"},    {kSmallGje, "g"},
    {kSmallDze, "dz"}, {kSmallJe, "j"},     {kSmallLje, "lj"},   {kSmallNje, "nj"},
    {kSmallKje, "k"},  {kSmallTshe, "c"},   {kSmallDzhe, "dz"},
};

// BGN/PCGN 1947 for Russian, without diacritics; the Ukrainian and Belarusian letters as
// the same bodies write them.
constexpr Row kBgn[] = {
    {Small(0), "a"},
    {Small(1), "b"},
    {Small(2), "v"},
    {Small(3), "g"},
    {Small(4), "d"},
    {Small(5), "e", "ye", When::WordStartOrAfterVowel},
    {kSmallYo, "o", "yo", When::WordStartOrAfterVowel},
    {Small(6), "zh"},
    {Small(7), "z"},
    {Small(8), "i"},
    {Small(9), "y"},
    {Small(10), "k"},
    {Small(11), "l"},
    {Small(12), "m"},
    {Small(13), "n"},
    {Small(14), "o"},
    {Small(15), "p"},
    {Small(16), "r"},
    {Small(17), "s"},
    {Small(18), "t"},
    {Small(19), "u"},
    {Small(20), "f"},
    {Small(21), "kh"},
    {Small(22), "ts"},
    {Small(23), "ch"},
    {Small(24), "sh"},
    {Small(25), "shch"},
    {Small(26), "\""},
    {Small(27), "y"},
    {Small(28), "'"},
    {Small(29), "e"},
    {Small(30), "yu"},
    {Small(31), "ya"},
    {kSmallGhe, "g"},
    {kSmallYe, "ye"},
    {kSmallI, "i"},
    {kSmallYi, "yi"},
    {kSmallShortU, "w"},
};

// The Ukrainian national system of 2010: word-initial forms, "zgh" for зг, no soft sign and
// no apostrophe. The Russian letters it lacks are written as their neighbours are.
constexpr Row kUkrainian[] = {
    {Small(0), "a"},
    {Small(1), "b"},
    {Small(2), "v"},
    {Small(3), "h", "gh", When::AfterZe},
    {kSmallGhe, "g"},
    {Small(4), "d"},
    {Small(5), "e"},
    {kSmallYe, "ie", "ye", When::WordStart},
    {Small(6), "zh"},
    {Small(7), "z"},
    {Small(8), "y"},
    {kSmallI, "i"},
    {kSmallYi, "i", "yi", When::WordStart},
    {Small(9), "i", "y", When::WordStart},
    {Small(10), "k"},
    {Small(11), "l"},
    {Small(12), "m"},
    {Small(13), "n"},
    {Small(14), "o"},
    {Small(15), "p"},
    {Small(16), "r"},
    {Small(17), "s"},
    {Small(18), "t"},
    {Small(19), "u"},
    {Small(20), "f"},
    {Small(21), "kh"},
    {Small(22), "ts"},
    {Small(23), "ch"},
    {Small(24), "sh"},
    {Small(25), "shch"},
    {Small(28), ""},
    {Small(30), "iu", "yu", When::WordStart},
    {Small(31), "ia", "ya", When::WordStart},
    {kSmallYo, "io", "yo", When::WordStart},
    {Small(26), ""},
    {Small(27), "y"},
    {Small(29), "e"},
    {kSmallShortU, "u"},
    {kApostrophe, "'", "", When::BetweenLetters},
    {kRightQuote, "'", "", When::BetweenLetters},
};

// The letters the classic table leaves alone, for when it must give ASCII.
constexpr Row kClassicExtra[] = {
    {kSmallGhe, "g"},    {kSmallYe, "ye"},  {kSmallI, "i"},    {kSmallYi, "yi"},
    {kSmallShortU, "u"}, {kSmallDje, "dj"}, {kSmallGje, "gj"}, {kSmallLje, "lj"},
    {kSmallNje, "nj"},   {kSmallKje, "kj"}, {kSmallTshe, "c"}, {kSmallDzhe, "dzh"},
    {kSmallJe, "j"},     {kSmallDze, "dz"},
};

// The code page's typographic signs in ASCII, for players that show nothing else.
constexpr Row kTypography[] = {
    {0x82, "'"},    {0x84, "\""},  {0x85, "..."}, {0x88, "EUR"}, {0x8B, "'"},   {0x91, "'"},
    {0x92, "'"},    {0x93, "\""},  {0x94, "\""},  {0x95, "*"},   {0x96, "-"},   {0x97, "-"},
    {0x99, "(TM)"}, {0x9B, "'"},   {0xA0, " "},   {0xA6, "|"},   {0xA9, "(C)"}, {0xAB, "\""},
    {0xAD, "-"},    {0xAE, "(R)"}, {0xB1, "+-"},  {0xB9, "No."}, {0xBB, "\""},
};
constexpr std::string_view kNoAsciiForm = "?";

constexpr void Put(Map& map, const Row& row) {
    map[row.byte] = {true, false, row.text, row.other, row.when};
    if (const std::optional<unsigned char> capital = CapitalOf(row.byte))
        map[*capital] = {true, true, row.text, row.other, row.when};
}

// Every byte above ASCII that is still copied gets its ASCII form.
constexpr void MakeAscii(Map& map) {
    for (const Row& row : kTypography) {
        if (!map[row.byte].mapped) map[row.byte] = {true, false, row.text, {}, When::Always};
    }
    for (std::size_t byte = 0x80; byte < map.size(); ++byte) {
        if (!map[byte].mapped) map[byte] = {true, false, kNoAsciiForm, {}, When::Always};
    }
}

template <std::size_t N>
constexpr Map SchemeMap(const Row (&rows)[N]) {
    Map map{};
    for (const Row& row : rows)
        Put(map, row);
    MakeAscii(map);
    return map;
}

constexpr Map ClassicAsciiMap() {
    Map map{};
    for (const TranslitRow& row : TranslitTable) {
        map[static_cast<unsigned char>(row.Source[0])] = {
            true, false, row.Replacement, {}, When::Always};
    }
    for (const Row& row : kClassicExtra)
        Put(map, row);
    MakeAscii(map);
    return map;
}

constexpr Map kClassicAscii = ClassicAsciiMap();
constexpr Map kGostBMap = SchemeMap(kGostB);
constexpr Map kIcaoMap = SchemeMap(kIcao);
constexpr Map kBgnMap = SchemeMap(kBgn);
constexpr Map kUkrainianMap = SchemeMap(kUkrainian);

constexpr SchemeInfo kSchemes[] = {
    {Scheme::Classic, "classic", "таблица Kavrena (по умолчанию)", "Щука и ёжик"},
    {Scheme::GostB, "gost-b", "ГОСТ 7.79-2000, система Б", "Щукин, цирк и цепь"},
    {Scheme::Icao, "icao", "ICAO Doc 9303 (загранпаспорта РФ с 2013 года)", "Юлия Щукина"},
    {Scheme::Bgn, "bgn", "BGN/PCGN 1947", "Ельцин, Воробьёв"},
    {Scheme::Ukrainian, "ukrainian", "украинская национальная система 2010 года",
     "Київ, Згорани, Юрій"},
};

const Map& MapOf(Scheme scheme) {
    switch (scheme) {
        case Scheme::GostB:
            return kGostBMap;
        case Scheme::Icao:
            return kIcaoMap;
        case Scheme::Bgn:
            return kBgnMap;
        case Scheme::Ukrainian:
            return kUkrainianMap;
        case Scheme::Classic:
            break;
    }
    return kClassicAscii;
}

// Reads the neighbours of the byte at `at` in `text`.
class Context {
  public:
    Context(std::string_view text, std::size_t at) : text_(text), at_(at) {}

    bool Holds(When when) const {
        switch (when) {
            case When::Always:
                return true;
            case When::BeforeSoftVowel:
                return IsOneOf(Next(), kSoftVowels);
            case When::WordStartOrAfterVowel:
                return AtWordStart() || IsOneOf(Previous(), kBgnVowels);
            case When::WordStart:
                return AtWordStart();
            case When::AfterZe:
                return Previous() == Small(7) || Previous() == Small(7) - 0x20;
            case When::BetweenLetters:
                return kClasses.cyrillic[Previous()] && kClasses.cyrillic[Next()];
        }
        return false;
    }

    // A capital's group is all capitals beside other capitals ("ЩУКИН" is "SHCHUKIN").
    bool AmongCapitals() const {
        const unsigned char next = Next();
        if (kClasses.letter[next]) return kClasses.capital[next];
        return kClasses.capital[Previous()];
    }

  private:
    static constexpr std::string_view kSoftVowels = "\xE5\xE8\xFB\xE9\xC5\xC8\xDB\xC9";
    // а е ё и о у ы э ю я і ї є, й ъ ь, both cases
    static constexpr std::string_view kBgnVowels =
        "\xE0\xE5\xB8\xE8\xEE\xF3\xFB\xFD\xFE\xFF\xB3\xBF\xBA\xE9\xFA\xFC"
        "\xC0\xC5\xA8\xC8\xCE\xD3\xDB\xDD\xDE\xDF\xB2\xAF\xAA\xC9\xDA\xDC";

    static bool IsOneOf(unsigned char byte, std::string_view set) {
        return byte != 0 && set.find(static_cast<char>(byte)) != std::string_view::npos;
    }
    unsigned char At(std::size_t index) const { return static_cast<unsigned char>(text_[index]); }
    unsigned char Previous() const { return at_ > 0 ? At(at_ - 1) : 0; }
    unsigned char Next() const { return at_ + 1 < text_.size() ? At(at_ + 1) : 0; }
    // An apostrophe inside a word does not start a new one ("Мар'яна").
    bool AtWordStart() const {
        if (at_ == 0) return true;
        const unsigned char previous = Previous();
        if (kClasses.letter[previous]) return false;
        const bool apostrophe = previous == kApostrophe || previous == kRightQuote;
        return !(apostrophe && at_ >= 2 && kClasses.letter[At(at_ - 2)]);
    }

    std::string_view text_;
    std::size_t at_;
};

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void AppendCapital(std::string& out, std::string_view text, bool allCapitals) {
    bool first = true;
    for (char c : text) {
        const bool letter = c >= 'a' && c <= 'z';
        out.push_back(letter && (first || allCapitals) ? Upper(c) : c);
        if (letter) first = false;
    }
}

}  // namespace

std::span<const SchemeInfo> Schemes() {
    return kSchemes;
}

std::optional<Scheme> SchemeNamed(std::string_view name) {
    for (const SchemeInfo& info : kSchemes) {
        if (info.name == name) return info.scheme;
    }
    return std::nullopt;
}

const SchemeInfo& InfoOf(Scheme scheme) {
    return kSchemes[static_cast<std::size_t>(scheme)];
}

std::string Transliterate(std::string_view source, const TranslitOptions& options) {
    if (options.scheme == Scheme::Classic && !options.ascii) return Transliterate(source);
    const Map& map = MapOf(options.scheme);
    std::string out;
    out.reserve(source.size() * 2);
    for (std::size_t at = 0; at < source.size(); ++at) {
        const Entry& entry = map[static_cast<unsigned char>(source[at])];
        if (!entry.mapped) {
            out.push_back(source[at]);
            continue;
        }
        if (entry.when == When::Always && !entry.capital) {
            out.append(entry.text);
            continue;
        }
        const Context context(source, at);
        const std::string_view text =
            entry.when != When::Always && context.Holds(entry.when) ? entry.other : entry.text;
        if (entry.capital) {
            AppendCapital(out, text, context.AmongCapitals());
        } else {
            out.append(text);
        }
    }
    return out;
}

}  // namespace kavrena
