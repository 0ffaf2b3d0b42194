#pragma once

// Small tags built byte by byte, for tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrena::test {

std::string BigEndian32(std::uint32_t value);
std::string Synchsafe32(std::uint32_t value);

// A frame as its version lays it out; `flags` is the second flag byte (versions 3, 4).
std::string FrameV22(std::string_view id, std::string_view content);
std::string FrameV23(std::string_view id, std::string_view content, std::uint8_t flags = 0);
std::string FrameV24(std::string_view id, std::string_view content, std::uint8_t flags = 0);

// "ID3", version, revision 0, flags, the synchsafe size of frames plus padding.
std::string Tag(std::uint8_t version, std::string_view frames, std::size_t padding = 0,
                std::uint8_t flags = 0);
std::string TagWithSizeBytes(std::uint8_t version, std::uint8_t flags, std::string_view sizeBytes,
                             std::string_view body);

// Frame contents: the encoding byte, then the text.
std::string Latin(std::string_view cp1251);
std::string Utf16(std::u16string_view text, bool bom = true);  // encoding 1, little-endian
std::string Utf16BigEndianMarked(std::u16string_view text);    // encoding 1, FE FF
std::string Utf16BigEndian(std::u16string_view text);          // encoding 2
std::string Utf8(std::string_view utf8);                       // encoding 3
std::string Utf16LeBytes(std::u16string_view text);
std::string Utf16BeBytes(std::u16string_view text);

// The unsynchronisation scheme: a zero byte after every FF that comes before a byte of E0 or
// above, before a zero byte, or at the end.
std::string Unsynchronised(std::string_view bytes);
// zlib data, as compressed frames carry it.
std::string Deflated(std::string_view bytes);

// An ID3v1 record holding only a title (genre 12), zero-padded.
std::string RecordWithTitle(std::string_view title);

// Fake MPEG audio: frame headers with filler between them.
std::string Audio(std::size_t size);

}  // namespace kavrena::test
