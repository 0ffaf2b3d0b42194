/*
 * Turns one frame of a version 2, 3 or 4 tag into a whole version 3 frame, or into a reason why it
 * cannot be carried. CarryFrame picks a converter by the tag's version. Version 2 frames are
 * renamed through a table, and their picture frame is rebuilt. Version 3 frames pass as they are
 * unless a format flag hides their content. Version 4 frames lose their added bytes,
 * unsynchronisation and compression, and their status bits are moved. Frames that pass then go
 * through Recoded, which rewrites UTF-8 or big-endian UTF-16 text as UTF-16 with a byte-order
 * mark, string by string, following a layout chosen by the frame's name.
 */
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "ID3v2/FrameCarry.h"
#include "platform/CodePage.h"

namespace kavrena {
namespace {

// Version 2 names and their version 3 equivalents with the same layout (PIC is rebuilt).
constexpr std::array<std::pair<std::string_view, std::string_view>, 62> kVersion2Names = {{
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
    {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"},
    {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"},
    {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"},
    {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"},
    {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"},
    {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"},
    {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"},
    {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"},
    {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"},
    {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"WXX", "WXXX"}, {"PCS", "PCST"},
}};

// Frames version 4 brought in; version 3 has nothing that holds them as they are.
constexpr std::array<std::string_view, 18> kNewInVersion4 = {
    "ASPI", "EQU2", "RVA2", "SEEK", "SIGN", "TDEN", "TDOR", "TDRC", "TDRL",
    "TDTG", "TIPL", "TMCL", "TMOO", "TPRO", "TSOA", "TSOP", "TSOT", "TSST",
};

// Picture formats of version 2 as the MIME types of version 3.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kImageTypes = {{
    {"JPG", "image/jpeg"},
    {"PNG", "image/png"},
    {"GIF", "image/gif"},
    {"BMP", "image/bmp"},
}};

// These reasons are stored as they are in CarriedFrame::reason, and from there in
// FrameSeen::reason.
constexpr std::string_view kNoSuchFrame = "такого кадра нет в версии 2.3";
constexpr std::string_view kEncrypted = "кадр зашифрован";
constexpr std::string_view kUnknownFlag = "у кадра неизвестный флаг формата";
constexpr std::string_view kNotInflated = "сжатые данные не распаковываются";
constexpr std::string_view kEncodingNotConverted =
    "текст в кодировке, которой нет в версии 2.3, и устройство кадра неизвестно";
constexpr std::string_view kShortPicture = "кадр PIC короче своего заголовка";

// A version 3 frame header is a four-character name, a four-byte plain size, a status byte and a
// format byte, so the content starts at this offset.
constexpr std::size_t kHeaderSizeV3 = 10;
// A carried frame may be large (a picture), but not unbounded: inflating stops here.
constexpr std::size_t kLargestInflated = 64u << 20;

// These are text-encoding byte values. Encoding 0, single-byte text, is never recoded.
constexpr unsigned char kUtf16 = 1;
constexpr unsigned char kUtf16BigEndian = 2;
constexpr unsigned char kUtf8 = 3;

// Writes four bytes, most significant first, as the version 3 size field is stored: 300 gives 00
// 00 01 2C. Only the low 32 bits of `value` are kept.
std::string BigEndian32(std::size_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// The size field counts only the content, never the header, and the content follows the two flag
// bytes directly.
std::string FrameV3(std::string_view id, unsigned char status, unsigned char format,
                    std::string_view content) {
    std::string frame(id);
    frame += BigEndian32(content.size());
    frame.push_back(static_cast<char>(status));
    frame.push_back(static_cast<char>(format));
    return frame.append(content);
}

bool IsWideEncoding(unsigned char encoding) {
    return encoding == kUtf16 || encoding == kUtf16BigEndian;
}

// One encoded string and what follows its terminator; `ended` when a terminator was met.
struct Piece {
    std::string_view text;
    std::string_view rest;
    bool ended = false;
};

// For UTF-16 the terminator is a zero pair at an even offset, so the zero high byte of a unit such
// as 41 00 is not taken for one. Otherwise it is the first zero byte. Without a terminator the
// whole input is the text and `rest` is empty.
Piece NextString(std::string_view data, unsigned char encoding) {
    if (IsWideEncoding(encoding)) {
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            if (data[i] == '\0' && data[i + 1] == '\0')
                return {data.substr(0, i), data.substr(i + 2), true};
        }
        return {data, {}, false};
    }
    const std::size_t zero = data.find('\0');
    if (zero == std::string_view::npos) return {data, {}, false};
    return {data.substr(0, zero), data.substr(zero + 1), true};
}

// A string of encoding 2 or 3 as UTF-16 with a byte-order mark, which version 3 knows.
std::string AsUtf16(std::string_view text, unsigned char encoding) {
    // The mark FF FE makes the result little-endian. Big-endian units are swapped pair by pair, so
    // 00 41 becomes 41 00. UTF-8 is converted to units first. The terminator is not part of
    // `text`; Recoder::Strings adds it.
    std::string out = "\xFF\xFE";
    if (encoding == kUtf16BigEndian) {
        for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
            out.push_back(text[i + 1]);
            out.push_back(text[i]);
        }
        return out;
    }
    for (char16_t unit : Utf8ToUtf16(text)) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

// Re-encodes `count` strings (the last one running to the end when count is 0).
class Recoder {
  public:
    // The unread part is kept in rest_ and the result in out_, which starts with encoding byte 1.
    // Calls must follow the frame's field order, since each call takes from the front of rest_.
    Recoder(std::string_view data, unsigned char encoding) : rest_(data), encoding_(encoding) {}

    void Strings(int count) {
        // With count 0 the loop runs until rest_ is empty. In either case it stops after a string
        // with no terminator, since nothing can follow it. Each terminated string gets a two-byte
        // UTF-16 terminator.
        for (int i = 0; (count == 0 ? !rest_.empty() : i < count); ++i) {
            const Piece piece = NextString(rest_, encoding_);
            out_ += AsUtf16(piece.text, encoding_);
            if (piece.ended) out_.append(2, '\0');
            rest_ = piece.rest;
            if (!piece.ended) return;
        }
    }
    // Single-byte text (a MIME type), terminated.
    void Latin1String() {
        // The MIME type is copied unchanged together with its zero byte; with no zero byte the
        // whole rest is taken.
        const std::size_t zero = rest_.find('\0');
        const std::size_t length = zero == std::string_view::npos ? rest_.size() : zero + 1;
        Bytes(length);
    }
    void Bytes(std::size_t count) {
        // Never takes more than is left, so a frame shorter than its layout just ends the copy.
        count = std::min(count, rest_.size());
        out_.append(rest_.substr(0, count));
        rest_.remove_prefix(count);
    }
    std::string Done() {
        // Whatever no call consumed, such as picture or object data, is copied unchanged behind
        // the recoded strings.
        out_.append(rest_);
        return std::move(out_);
    }

  private:
    std::string_view rest_;
    unsigned char encoding_;
    std::string out_ = std::string(1, static_cast<char>(kUtf16));
};

// How a frame's strings lie behind its encoding byte: what to recode, in order.
enum class Layout { None, Texts, DescribedLink, LanguageDescribed, LanguageText, Picture, Object };

// Any name starting with T, TXXX included, counts as a run of strings.
Layout LayoutOf(std::string_view id) {
    if (id == "WXXX") return Layout::DescribedLink;
    if (id == "COMM" || id == "USLT") return Layout::LanguageDescribed;
    if (id == "USER") return Layout::LanguageText;
    if (id == "APIC") return Layout::Picture;
    if (id == "GEOB") return Layout::Object;
    if (id.starts_with('T')) return Layout::Texts;  // TXXX too: description and value
    return Layout::None;
}

// Text of encoding 2 or 3 turned into UTF-16, where the frame's layout is known.
CarriedFrame Recoded(std::string_view id, unsigned char status, unsigned char format,
                     std::string_view content) {
    // Encodings 0 and 1 are copied unchanged; only 2 and 3 are rewritten. Example: TIT2 with
    // content 03 41 42 becomes content 01 FF FE 41 00 42 00, which is seven bytes, so its size
    // field reads 00 00 00 07.
    const unsigned char encoding = content.empty() ? 0 : static_cast<unsigned char>(content[0]);
    if (encoding != kUtf16BigEndian && encoding != kUtf8)
        return {FrameV3(id, status, format, content), {}};
    Recoder recoder(content.substr(1), encoding);
    switch (LayoutOf(id)) {
        case Layout::Texts:
            recoder.Strings(0);
            break;
        case Layout::DescribedLink:
            recoder.Strings(1);
            break;
        case Layout::LanguageDescribed:
            recoder.Bytes(3);
            recoder.Strings(2);
            break;
        case Layout::LanguageText:
            recoder.Bytes(3);
            recoder.Strings(1);
            break;
        // A picture holds a MIME type, one picture-type byte and then the description. The image
        // data behind these stays as it is and is copied by Done.
        case Layout::Picture:
            recoder.Latin1String();
            recoder.Bytes(1);
            recoder.Strings(1);
            break;
        // An object holds a MIME type, then two strings: the file name and the description.
        case Layout::Object:
            recoder.Latin1String();
            recoder.Strings(2);
            break;
        case Layout::None:
            // Without a known layout the strings' bounds are unknown, so the frame is not carried.
            return {{}, std::string(kEncodingNotConverted)};
    }
    return {FrameV3(id, status, format, recoder.Done()), {}};
}

// The table matches only upper-case formats exactly. Any other format is put after image/ with its
// capital letters lowered, up to a zero byte: TIF gives image/tif.
std::string MimeTypeOf(std::string_view format) {
    for (const auto& [name, mime] : kImageTypes) {
        if (name == format) return std::string(mime);
    }
    if (format == "-->") return std::string(format);  // a link, not a picture
    std::string mime = "image/";
    for (char c : format) {
        if (c == '\0') break;
        mime.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
    return mime;
}

// Version 2 frames have no flags, so both flag bytes are 0 and nothing is recoded. Only PIC
// changes shape: its three-letter format becomes a terminated MIME type, so 00 'J' 'P' 'G' 03 ...
// becomes 00 image/jpeg 00 03 ...
CarriedFrame FromVersion2(std::string_view header, std::string_view stored) {
    const std::string id = Version3Id(2, header.substr(0, 3));
    if (id.empty()) return {{}, std::string(kNoSuchFrame)};
    if (id != "APIC") return {FrameV3(id, 0, 0, stored), {}};
    constexpr std::size_t kFormatEnd = 4;  // encoding byte, three letters of image format
    // Fewer than four bytes leave no room for the encoding byte and the format.
    if (stored.size() < kFormatEnd) return {{}, std::string(kShortPicture)};
    std::string content(stored.substr(0, 1));
    content += MimeTypeOf(stored.substr(1, 3));
    content.push_back('\0');
    content.append(stored.substr(kFormatEnd));
    return {FrameV3(id, 0, 0, content), {}};
}

// Header bytes 8 and 9 are the status and format flags.
CarriedFrame FromVersion3(std::string_view header, std::string_view stored) {
    const auto status = static_cast<unsigned char>(header[8]);
    const auto format = static_cast<unsigned char>(header[9]);
    // Compressed, encrypted or grouped: version 3 itself, carried byte for byte.
    if (format != 0) return {FrameV3(header.substr(0, 4), status, format, stored), {}};
    return Recoded(header.substr(0, 4), status, 0, stored);
}

// Inflates all of `data` into memory in 64 KiB steps. The loop stops once the output passes
// kLargestInflated; the stream has then not reached its end, so the result is empty. The result is
// also empty for a broken stream, and for input that ends before the stream does, which shows as
// Z_BUF_ERROR with no input left.
std::optional<std::string> Inflated(std::string_view data) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::string out;
    std::array<char, 64 * 1024> buffer{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result == Z_OK && out.size() <= kLargestInflated) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

// Version 4 flags to version 3: status bits move one place up; of the format bits only
// grouping stays, the rest is undone on the content.
CarriedFrame FromVersion4(std::uint8_t tagFlags, std::string_view header, std::string_view stored) {
    const std::string_view id = header.substr(0, 4);
    const auto status = static_cast<unsigned char>(header[8]);
    const auto format = static_cast<unsigned char>(header[9]);
    // Bit 0x80 has no meaning in version 4, and an encrypted frame cannot be read, so both cases
    // stop here before anything else is done.
    if (format & 0x80) return {{}, std::string(kUnknownFlag)};
    if (format & 0x04) return {{}, std::string(kEncrypted)};
    // A frame with no version 3 counterpart is refused by its name.
    if (std::find(kNewInVersion4.begin(), kNewInVersion4.end(), id) != kNewInVersion4.end())
        return {{}, std::string(kNoSuchFrame)};
    const bool grouped = (format & 0x40) != 0;
    // Added bytes lie behind the header in flag order: the group byte first, then four bytes of
    // data length. Both are cut off, and the group byte is kept apart. Flags 0x41 give five bytes.
    const std::size_t added = (grouped ? 1 : 0) + ((format & 0x01) ? 4 : 0);
    const std::string group(stored.substr(0, grouped ? 1 : 0));
    std::string data(stored.substr(std::min(added, stored.size())));
    // Tag flag 0x80 makes every frame unsynchronised. This is undone before inflating, because the
    // stored bytes are the unsynchronised form of the compressed data.
    if ((format & 0x02) || (tagFlags & 0x80)) data = Resynchronised(data);
    if (format & 0x08) {
        std::optional<std::string> inflated = Inflated(data);
        if (!inflated) return {{}, std::string(kNotInflated)};
        data = std::move(*inflated);
    }
    // Status bits 0x40, 0x20 and 0x10 each move one place up, so 0x60 becomes 0xC0; any other
    // status bit is dropped.
    const auto status3 = static_cast<unsigned char>(
        ((status & 0x40) << 1) | ((status & 0x20) << 1) | ((status & 0x10) << 1));
    CarriedFrame carried = Recoded(id, status3, grouped ? 0x20 : 0, data);
    // The group byte stands before the content, behind the header.
    if (grouped && carried.reason.empty()) carried.frame.insert(kHeaderSizeV3, group);
    if (grouped && carried.reason.empty())
        carried.frame.replace(4, 4, BigEndian32(carried.frame.size() - kHeaderSizeV3));
    return carried;
}

}  // namespace

// Names of versions 3 and 4 pass unchanged. A version 2 name with no table entry gives an empty
// string, which FromVersion2 treats as no such frame.
std::string Version3Id(std::uint8_t version, std::string_view id) {
    if (version > 2) return std::string(id);
    for (const auto& [old, name] : kVersion2Names) {
        if (old == id) return std::string(name);
    }
    return {};
}

// Versions below 2 take the version 2 path, and versions above 3 take the version 4 path.
CarriedFrame CarryFrame(std::uint8_t version, std::uint8_t tagFlags, std::string_view header,
                        std::string_view stored) {
    if (version <= 2) return FromVersion2(header, stored);
    if (version == 3) return FromVersion3(header, stored);
    return FromVersion4(tagFlags, header, stored);
}

}  // namespace kavrena
