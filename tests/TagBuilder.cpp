/*
 * Builds ID3 tags byte by byte for tests. Size helpers turn an integer into four bytes, each
 * FrameV2x wraps content in its version's frame header, and Tag wraps frames and padding in the
 * ten-byte tag header. The text helpers put an encoding byte before the text. Unsynchronised and
 * Deflated give bytes in the form a flagged tag or frame carries them, RecordWithTitle makes a
 * 128-byte ID3v1 record, and Audio makes filler audio to surround them. No function keeps state,
 * and each returns a new string, so calls nest freely.
 */
#include "TagBuilder.h"

#include <zlib.h>

namespace kavrena::test {

// Most significant byte first: 0x01020304 gives 01 02 03 04.
std::string BigEndian32(std::uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// Seven bits go in each byte and the top bit stays clear, so only the low 28 bits are kept; 200
// gives 00 00 01 48.
std::string Synchsafe32(std::uint32_t value) {
    std::string out;
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(static_cast<char>((value >> shift) & 0x7F));
    return out;
}

std::string FrameV22(std::string_view id, std::string_view content) {
    const auto size = static_cast<std::uint32_t>(content.size());
    // Dropping the first of the four bytes leaves a three-byte size holding the low 24 bits.
    return std::string(id) + BigEndian32(size).substr(1) + std::string(content);
}

// Version 3 writes a plain big-endian size and version 4 below a synchsafe one; both put a zero
// first flag byte before `flags`.
std::string FrameV23(std::string_view id, std::string_view content, std::uint8_t flags) {
    return std::string(id) + BigEndian32(static_cast<std::uint32_t>(content.size())) + '\0' +
           static_cast<char>(flags) + std::string(content);
}

std::string FrameV24(std::string_view id, std::string_view content, std::uint8_t flags) {
    return std::string(id) + Synchsafe32(static_cast<std::uint32_t>(content.size())) + '\0' +
           static_cast<char>(flags) + std::string(content);
}

std::string TagWithSizeBytes(std::uint8_t version, std::uint8_t flags, std::string_view sizeBytes,
                             std::string_view body) {
    return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
           std::string(sizeBytes) + std::string(body);
}

std::string Tag(std::uint8_t version, std::string_view frames, std::size_t padding,
                std::uint8_t flags) {
    // The size field counts frames plus padding but never the ten header bytes: two bytes of
    // frames and three of padding give a size of 5.
    const std::string body = std::string(frames) + std::string(padding, '\0');
    return TagWithSizeBytes(version, flags, Synchsafe32(static_cast<std::uint32_t>(body.size())),
                            body);
}

std::string Unsynchronised(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] != '\xFF') continue;
        const bool last = i + 1 == bytes.size();
        // `last` is tested first so bytes[i + 1] is read only when it exists. FF E0 becomes FF 00
        // E0, FF 41 stays as it is, and a final FF becomes FF 00.
        if (last || static_cast<unsigned char>(bytes[i + 1]) >= 0xE0 || bytes[i + 1] == '\0')
            out.push_back('\0');
    }
    return out;
}

std::string Deflated(std::string_view bytes) {
    // compressBound leaves room for any input; compress writes the real length back into `size`,
    // and the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()));
    out.resize(size);
    return out;
}

std::string Latin(std::string_view cp1251) {
    return '\0' + std::string(cp1251);
}

std::string Utf16LeBytes(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        // Low byte first: u'A' gives 41 00, while Utf16BeBytes below gives 00 41.
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

std::string Utf16BeBytes(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        out.push_back(static_cast<char>(unit >> 8));
        out.push_back(static_cast<char>(unit & 0xFF));
    }
    return out;
}

namespace {

// Appended, never a C string put in front of a temporary string: GCC 12 sees an overlapping
// copy there that cannot happen (-Wrestrict).
std::string EncodedText(char encoding, std::string_view byteOrderMark, std::string_view bytes) {
    std::string out(1, encoding);
    out.append(byteOrderMark).append(bytes);
    return out;
}

}  // namespace

std::string Utf16(std::u16string_view text, bool bom) {
    // With the mark, u"A" gives 01 FF FE 41 00; without it, 01 41 00.
    return EncodedText('\x01', bom ? "\xFF\xFE" : "", Utf16LeBytes(text));
}

std::string Utf16BigEndianMarked(std::u16string_view text) {
    return EncodedText('\x01', "\xFE\xFF", Utf16BeBytes(text));
}

std::string Utf16BigEndian(std::u16string_view text) {
    return EncodedText('\x02', "", Utf16BeBytes(text));
}

std::string Utf8(std::string_view utf8) {
    return EncodedText('\x03', "", utf8);
}

std::string RecordWithTitle(std::string_view title) {
    std::string record = "TAG" + std::string(title);
    // Cuts or zero-pads to 127 bytes, so a title longer than 124 bytes is cut; the genre byte then
    // makes 128.
    record.resize(127, '\0');
    return record + '\x0C';
}

std::string Audio(std::size_t size) {
    std::string out;
    out.reserve(size);
    // `i` counts steps, not bytes. A step that is a multiple of 417 adds the four header bytes,
    // and any other step adds one filler byte. So Audio(6) gives the header, then 7919 % 251 =
    // 138, then 15838 % 251 = 25.
    for (std::size_t i = 0; out.size() < size; ++i) {
        if (i % 417 == 0) {
            out += "\xFF\xFB\x90\x64";
        } else {
            out.push_back(static_cast<char>((i * 7919) % 251));
        }
    }
    // The last header may overshoot `size` by up to three bytes; this cuts them off.
    out.resize(size);
    return out;
}

}  // namespace kavrena::test
