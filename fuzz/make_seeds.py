#!/usr/bin/python3
"""Writes the small seed files of fuzz/corpus/; run it again after changing a seed here.

Regression inputs that the fuzzers found are kept in the same folders by hand."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
AUDIO = (b"\xff\xfb\x90\x64" + bytes(range(32, 96))) * 3


def cp1251(text):
    return text.encode("cp1251")


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def tag(version, frames, padding=0, flags=0):
    body = frames + bytes(padding)
    return b"ID3" + bytes([version, 0, flags]) + synchsafe(len(body)) + body


def frame(version, ident, content, flags=0):
    if version == 2:
        return ident + len(content).to_bytes(3, "big") + content
    size = synchsafe(len(content)) if version == 4 else len(content).to_bytes(4, "big")
    return ident + size + bytes([0, flags]) + content


def record(title=b"", artist=b"", album=b"", year=b"", comment=b"", track=None, genre=12):
    def pad(text, width):
        return text[:width].ljust(width, b"\0")
    body = b"TAG" + pad(title, 30) + pad(artist, 30) + pad(album, 30) + pad(year, 4) + pad(comment, 30)
    body += bytes([genre])
    if track is not None:
        body = body[:125] + bytes(track) + body[127:]
    return body


def lyrics(fields, trailer_size=None):
    block = b"LYRICSBEGIN" + b"".join(ident + b"%05d" % len(data) + data for ident, data in fields)
    return block + (trailer_size or b"%06d" % len(block)) + b"LYRICS200"


RUSSIAN = cp1251("Калинка-малинка")
SEEDS = {
    "id3v1": {
        "record-v11.mp3": AUDIO + record(RUSSIAN, b"Artist", b"Album", b"1999", b"note", (0, 7)),
        "record-space-a.mp3": AUDIO + record(b"t", comment=b"c" * 28, track=(32, 65)),
        "lyrics-before-record.mp3": AUDIO + lyrics(
            [(b"IND", b"10"), (b"LYR", b"one\rtwo\r\nthree"), (b"AUT", b" Me "), (b"ETT", b"T" * 40)])
            + record(b"short"),
        "image-only-block.mp3": AUDIO + lyrics([(b"IND", b"00"), (b"IMG", b"pic.jpg||")]) + record(b"t"),
        "block-without-record.mp3": AUDIO + lyrics([(b"IND", b"00"), (b"INF", b"c" * 50)]),
        "trailer-before-start.mp3": b"LYRICSBEGIN" + b"999999LYRICS200" + record(b"t"),
        "hundred-bytes.mp3": b"TAG" + b"x" * 97,
        # Each of these makes a second store change the file in one of the ways the formats force.
        "blank-image-block.mp3": AUDIO + lyrics([(b"IND", b"00"), (b"IMG", b"   ")]) + record(b"t"),
        "older-block-in-front.mp3": AUDIO + lyrics([(b"IND", b"10"), (b"LYR", b"older")])
            + lyrics([(b"IND", b"00")]) + record(b"t"),
        "comment-marks-a-track.mp3": AUDIO + lyrics([(b"IND", b"00"), (b"INF", b"c" * 28 + b" x")]) + record(b"t"),
    },
    "id3v2": {
        "v23-frames.mp3": tag(3, frame(3, b"TIT2", b"\0" + RUSSIAN) + frame(3, b"TPE1", b"\x01\xff\xfe" +
                                "Артист".encode("utf-16-le")) + frame(3, b"TRCK", b"\x003/12")
                              + frame(3, b"TCON", b"\0(17) Rock") + frame(3, b"COMM", b"\0eng\0Hi")
                              + frame(3, b"WXXX", b"\0\0http://x") + frame(3, b"TDRC", b"\x00200 -05-06"), 64)
            + AUDIO,
        "v24-utf8-extended.mp3": tag(4, synchsafe(6) + b"\x01\x00" + frame(4, b"TIT2", b"\x03" +
                                     "Дом".encode()) + frame(4, b"APIC", bytes(300)), 32, 0x40) + AUDIO,
        "v22.mp3": tag(2, frame(2, b"TT2", b"\0title") + frame(2, b"COM", b"\x01eng\xff\xfeA\0\0\0x\0"), 16) + AUDIO,
        "footer.mp3": tag(4, frame(4, b"TIT2", b"\0t"), 20, 0x10) + b"3DI\x04\0\x10" + bytes(4) + AUDIO,
        "size-7f7f7f7f.mp3": b"ID3\x03\0\0\x7f\x7f\x7f\x7f" + frame(3, b"TIT2", b"\0t") + AUDIO,
        "frame-size-wraps.mp3": tag(3, frame(3, b"TIT2", b"\0kept") + b"TPE1\xff\xff\xff\xf6\0\0artist", 8) + AUDIO,
        "comment-without-separator.mp3": tag(3, frame(3, b"COMM", b"\0eng" + b"x" * 600)) + AUDIO,
        "unmasked-size.mp3": b"ID3\x03\0\0\0\0\0\x80" + frame(3, b"TIT2", b"\0t") + bytes(117) + AUDIO,
    },
    "batch": {
        "both-tags.mp3": tag(3, frame(3, b"TIT2", b"\0" + RUSSIAN), 100) + AUDIO
            + record(cp1251("Ёжик в тумане и медвежонок"), cp1251("Юрий Норштейн")),
        "block-and-record.mp3": AUDIO + lyrics([(b"IND", b"10"), (b"LYR", b"la"), (b"ETT", RUSSIAN * 3)])
            + record(RUSSIAN),
        "long-v2-fields.mp3": tag(3, frame(3, b"TIT2", b"\0" + cp1251("Щ") * 300)) + AUDIO,
        "title-cut-ends-in-a-space.mp3": AUDIO + record(cp1251("Щ") * 9 + b"ab c"),
        "version5.mp3": tag(5, frame(3, b"TIT2", b"\0" + RUSSIAN), 10) + AUDIO + record(RUSSIAN),
    },
}

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
