/*
 * Checks CarryFrame, which turns one frame of a version 2, 3 or 4 tag into a version 3 frame, or
 * into an empty frame and a reason text when it cannot. Rows are built with the TagBuilder
 * helpers, split into header and body at the version's header length, and compared whole. A second
 * test sets status flag bits by hand.
 */
#include "ID3v2/FrameCarry.h"

#include <gtest/gtest.h>

#include "TagBuilder.h"
#include "TestFiles.h"

namespace kavrena {
namespace {

using namespace std::string_literals;
using namespace kavrena::test;

std::string HeaderOf(const std::string& frame, std::size_t size) {
    return frame.substr(0, size);
}

// One row holds a frame as a tag of the given version and flags stores it, and what CarryFrame
// must return. Every row has either an expected frame or a reason, never both.
struct CarryCase {
    const char* name;
    std::uint8_t version;
    // The tag header's flag byte; the whole-tag unsynchronisation row sets 0x80 here.
    std::uint8_t tagFlags;
    std::string frame;     // as the old tag holds it
    std::string expected;  // the version 3 frame, or empty when it cannot be carried
    const char* reason;
};

std::vector<CarryCase> Cases() {
    // Both bodies hold 0xFF followed by a byte that unsynchronisation must escape, so the
    // unsynchronised version 4 rows really differ and must be restored.
    const std::string apic = "\0image/png\0\3\0"s + "\x89PNG\xff\x00"s;
    const std::string lyrics = "\0rus\0words\xff\xe0"s;
    // Version 3 frames pass through unchanged, even when compressed. Version 2 frames get
    // four-letter names, and PIC's format becomes a MIME type. Version 4 frames lose data length,
    // unsynchronisation and compression, and UTF-8 or big-endian UTF-16 text becomes UTF-16 with a
    // byte order mark; this is refused where the frame's layout is unknown.
    return {
        {"version 3 as it was", 3, 0, FrameV23("PRIV", "owner\0\x01\x02"s),
         FrameV23("PRIV", "owner\0\x01\x02"s), ""},
        {"version 3 compressed, byte for byte", 3, 0,
         FrameV23("USLT", BigEndian32(5) + Deflated(lyrics), 0x80),
         FrameV23("USLT", BigEndian32(5) + Deflated(lyrics), 0x80), ""},
        {"version 2 picture", 2, 0, FrameV22("PIC", "\0JPG\3\0"s + "\xff\xd8"s),
         FrameV23("APIC", "\0image/jpeg\0\3\0"s + "\xff\xd8"s), ""},
        {"version 2 picture of another format", 2, 0, FrameV22("PIC", "\0TIF\0\0"s),
         FrameV23("APIC", "\0image/tif\0\0\0"s), ""},
        {"version 2 lyrics", 2, 0, FrameV22("ULT", lyrics), FrameV23("USLT", lyrics), ""},
        {"version 2 frame without a version 3 name", 2, 0, FrameV22("CRM", "x"), "",
         "такого кадра нет в версии 2.3"},
        {"version 4 data length and unsynchronisation removed", 4, 0,
         FrameV24("APIC",
                  Synchsafe32(static_cast<std::uint32_t>(apic.size())) + Unsynchronised(apic),
                  0x03),
         FrameV23("APIC", apic), ""},
        {"version 4 whole tag unsynchronised", 4, 0x80, FrameV24("USLT", Unsynchronised(lyrics)),
         FrameV23("USLT", lyrics), ""},
        {"version 4 compressed", 4, 0,
         FrameV24("USLT", Synchsafe32(static_cast<std::uint32_t>(lyrics.size())) + Deflated(lyrics),
                  0x09),
         FrameV23("USLT", lyrics), ""},
        {"version 4 grouping kept as version 3 grouping", 4, 0,
         FrameV24("PRIV", "\x05owner\0x"s, 0x40), FrameV23("PRIV", "\x05owner\0x"s, 0x20), ""},
        {"version 4 encrypted", 4, 0, FrameV24("PRIV", "\x01xyz"s, 0x04), "", "кадр зашифрован"},
        {"version 4 compressed data that is broken", 4, 0,
         FrameV24("PRIV", "\0\0\0\x05junk"s, 0x09), "", "сжатые данные не распаковываются"},
        {"version 4 only", 4, 0, FrameV24("RVA2", "x\0\1\0\0\0"s), "",
         "такого кадра нет в версии 2.3"},
        {"UTF-8 text becomes UTF-16", 4, 0, FrameV24("TXXX", "\3k\0\xd0\xaf"s),
         FrameV23("TXXX", "\1\xff\xfek\0\0\0\xff\xfe\x2f\x04"s), ""},
        {"UTF-16 big-endian comment becomes little-endian", 4, 0,
         FrameV24("COMM", "\2eng\0d\0\0\x04\x2f"s),
         FrameV23("COMM",
                  "\1eng\xff\xfe"
                  "d\0\0\0\xff\xfe\x2f\x04"s),
         ""},
        {"UTF-8 picture description", 4, 0, FrameV24("APIC", "\3image/png\0\3\xd0\xaf\0\x89P"s),
         FrameV23("APIC", "\1image/png\0\3\xff\xfe\x2f\x04\0\0\x89P"s), ""},
        {"UTF-8 in a frame of unknown layout", 4, 0, FrameV24("SYLT", "\3rus\2\1x\0"s), "",
         "текст в кодировке, которой нет в версии 2.3, и устройство кадра неизвестно"},
    };
}

TEST(FrameCarry, FramesBecomeVersion3FramesOrANamedReason) {
    for (const CarryCase& c : Cases()) {
        // Version 2 frame headers are 6 bytes, three for the id and three for the size; later
        // versions use 10.
        const std::size_t header = c.version == 2 ? 6 : 10;
        const CarriedFrame carried =
            CarryFrame(c.version, c.tagFlags, HeaderOf(c.frame, header), c.frame.substr(header));
        EXPECT_EQ(carried.frame, c.expected) << c.name;
        EXPECT_EQ(carried.reason, c.reason) << c.name;
    }
}

TEST(FrameCarry, Version4StatusFlagsMoveToTheirVersion3Places) {
    const std::string frame = FrameV24("PRIV", "o\0x"s);
    std::string header = frame.substr(0, 10);
    header[8] = '\x70';  // tag alter, file alter, read only
    const CarriedFrame carried = CarryFrame(4, 0, header, frame.substr(10));
    ASSERT_TRUE(carried.reason.empty());
    // Version 4 keeps these three status bits at 0x40, 0x20 and 0x10 of the first flag byte,
    // version 3 at 0x80, 0x40 and 0x20, so 0x70 must come out as 0xE0.
    EXPECT_EQ(static_cast<unsigned char>(carried.frame[8]), 0xE0);
}

}  // namespace
}  // namespace kavrena
