#!/usr/bin/python3
"""Checks the tagged fixtures byte for byte against what README.md says they hold.

Run by make_fixtures.sh after it regenerates them, by ctest, or alone:
check_fixtures.py [DIR]. A newer tagger that writes anything differently makes this
fail, so README.md never silently goes stale. Reads the tags itself, without any tag
library, and undoes every stored form (unsynchronisation, compression, data length
indicators) only after checking it is there as the flags say: a fixture that lost the
feature it was made for proves nothing.
"""

import os
import sys
import zlib

# Encodings by the byte that marks them; "cp1251" is marked 0 (Latin-1) in the file
# but its bytes are Windows-1251, as id3lib writes them. "utf16" has the little-endian
# BOM FF FE, "utf16bom_be" the big-endian BOM FE FF (libid3tag), "utf16be" no BOM.
MARK = {"latin1": 0, "cp1251": 0, "utf16": 1, "utf16bom_be": 1, "utf16be": 2, "utf8": 3}


def enc(kind, text):
    if kind == "utf16":
        return b"\xff\xfe" + text.encode("utf-16-le")
    if kind == "utf16bom_be":
        return b"\xfe\xff" + text.encode("utf-16-be")
    if kind == "utf16be":
        return text.encode("utf-16-be")
    return text.encode({"latin1": "latin-1", "cp1251": "cp1251", "utf8": "utf-8"}[kind])


def end(kind):
    return b"\x00\x00" if kind.startswith("utf16") else b"\x00"


def text(kind, value, nul=False, raw=None):
    body = raw if raw is not None else enc(kind, value)
    return bytes([MARK[kind]]) + body + (end(kind) if nul else b"")


def comm(kind, lang, desc, value, nul=False, raw=None):
    body = raw if raw is not None else enc(kind, value)
    return (bytes([MARK[kind]]) + lang.encode("ascii") + enc(kind, desc) + end(kind)
            + body + (end(kind) if nul else b""))


def wxxx(kind, desc, url, nul=False):
    return (bytes([MARK[kind]]) + enc(kind, desc) + end(kind) + url.encode("latin-1")
            + (b"\x00" if nul else b""))


def apic(kind, mime, picture_type, desc, data):
    return (bytes([MARK[kind]]) + mime.encode("latin-1") + b"\x00" + bytes([picture_type])
            + enc(kind, desc) + end(kind) + data)


def v1(title, artist, album, year, comment, track, genre):
    """Raw ID3v1.1 fields, each given as bytes and padded with zeros to its size."""
    fields = [(title, 30), (artist, 30), (album, 30), (year, 4), (comment, 28)]
    out = b"TAG"
    for value, size in fields:
        assert len(value) <= size, value
        out += value + b"\x00" * (size - len(value))
    return out + b"\x00" + bytes([track, genre])


def fake_jpeg():
    note = b"Kavrena test picture. " * 13
    data = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    data += b"\xff\xfe" + (len(note) + 2).to_bytes(2, "big") + note
    return data + b"\x00" * (318 - len(data)) + b"\xff\xd9"


NO_FLAGS = b"\x00\x00"
DISCARD_ON_FILE_ALTER = b"\x40\x00"  # id3lib sets this on TENC

# Frame flags (the two bytes after the size). Version 3, second byte: 0x80 compressed
# (a 4-byte size, then zlib data). Version 4: the first byte's 0x20 is "discard when the
# file is altered" (libid3tag sets it on TENC); the second byte's 0x08 compressed, 0x02
# unsynchronised, 0x01 a data length indicator (4 synchsafe bytes) in front.
V3_COMPRESSED = b"\x00\x80"
V4_DISCARD_ON_FILE_ALTER = b"\x20\x00"
V4_UNSYNC = b"\x00\x02"
V4_LENGTH = b"\x00\x01"
V4_UNSYNC_LENGTH = b"\x00\x03"
V4_COMPRESSED_LENGTH = b"\x00\x09"
V4_DISCARD_LENGTH = b"\x20\x01"

# Header flags.
UNSYNC = 0x80
EXTENDED = 0x40
FOOTER = 0x10

# One song tagged by id3lib and by libid3tag: Windows-1251 letters, "я" (FF) before a
# small letter, long values that compress, plain ASCII.
SEA = "Маяк, маяк, светит маяк, светит маяк над морем"
STRAWBERRIES = "Земляника в поле, земляника в лесу, земляника в поле, земляника в лесу"
LABELS = "Melodiya, Moscow; Melodiya, Leningrad; Melodiya, Riga"


def id3lib_frames(compressed=NO_FLAGS):
    """What id3v2 writes; id3lib keeps compressed the three frames it can shrink."""
    return [
        ("TIT2", text("cp1251", SEA), compressed),
        ("TPE1", text("cp1251", "Боярская капелла")),
        ("TALB", text("cp1251", "Сияние")),
        ("TRCK", text("latin1", "4/10")),
        ("TYER", text("latin1", "1987")),
        ("TCON", text("latin1", "(17)")),
        ("COMM", comm("cp1251", "rus", "", STRAWBERRIES), compressed),
        ("TCOM", text("cp1251", "Владимир Маяковский")),
        ("TENC", text("latin1", "LAME 3.100"), DISCARD_ON_FILE_ALTER),
        ("TCOP", text("latin1", LABELS), compressed),
        ("TLAN", text("latin1", "rus")),
    ]


ID3LIB_V1 = v1("Маяк, маяк, светит маяк, свети".encode("cp1251"),
               "Боярская капелла".encode("cp1251"), "Сияние".encode("cp1251"), b"1987",
               "Земляника в поле, земляника ".encode("cp1251"), 4, 17)
# id3lib's extended header: size 6, no flags, and a padding size of 0 whatever the
# padding really is.
ID3LIB_EXTENDED = b"\x00\x00\x00\x06" + b"\x00\x00" + b"\x00\x00\x00\x00"


def libid3tag_frames(flags):
    """What libid3tag_write renders; `flags` maps a frame ID to its flags, default none."""
    frames = [
        ("TIT2", text("cp1251", SEA)),
        ("TPE1", text("utf16bom_be", "Боярская капелла")),
        ("TALB", text("cp1251", "Сияние")),
        ("TRCK", text("latin1", "4/10")),
        ("TDRC", text("latin1", "1987")),
        ("TCON", text("latin1", "Folk")),
        ("COMM", comm("cp1251", "rus", "", STRAWBERRIES)),
        ("TCOM", text("utf8", "Владимир Маяковский")),
        ("TENC", text("latin1", "LAME 3.100")),
        ("TCOP", text("latin1", LABELS)),
        ("TLAN", text("latin1", "rus")),
        ("WXXX", wxxx("utf16bom_be", "Сайт", "http://example.com/mayak")),
    ]
    return [(fid, payload, flags.get(fid, NO_FLAGS)) for fid, payload in frames]


# libid3tag sets a frame's own unsynchronisation flag only where a byte had to be added.
LIBID3TAG_UNSYNC = {"TIT2": V4_UNSYNC, "TALB": V4_UNSYNC, "COMM": V4_UNSYNC,
                    "TENC": V4_DISCARD_ON_FILE_ALTER}
# Compression gives every frame a data length indicator, compressed or not.
LIBID3TAG_COMPRESSED = {fid: V4_LENGTH for fid in ["TPE1", "TALB", "TRCK", "TDRC", "TCON",
                                                   "TCOM", "TLAN", "WXXX"]}
LIBID3TAG_COMPRESSED.update({"TIT2": V4_COMPRESSED_LENGTH, "COMM": V4_COMPRESSED_LENGTH,
                             "TCOP": V4_COMPRESSED_LENGTH, "TENC": V4_DISCARD_LENGTH})

ITUNNORM = (" 00000316 0000030F 00001F5C 00001F5B 00000000 00000000 00007A78 00007A6F"
            " 00000000 00000000")
ITUNSMPB = (" 00000000 00000210 0000098C 000000000002A3E4 00000000 00016B11 00000000"
            " 00000000 00000000 00000000 00000000 00000000")

EXPECTED = {
    "mid3v2-v24.mp3": {
        "version": 4,
        "padding": 1025,
        "frames": [
            ("TIT2", text("utf8", "Съешь же ещё этих мягких французских булок", nul=True)),
            ("TPE1", text("utf8", "Группа «Белые ночи»", nul=True)),
            ("TRCK", text("utf8", "3/12", nul=True)),
            ("TALB", text("utf8", "Южная ночь", nul=True)),
            ("TDRC", text("utf8", "2003", nul=True)),
            ("TCON", text("utf8", "(17)Rock", nul=True)),
            ("TLAN", text("utf8", "rus", nul=True)),
            ("TCOM", text("utf8", "Пётр Чайковский", nul=True)),
            ("TENC", text("utf8", "Кодировщик Щукин", nul=True)),
            ("TCOP", text("utf8", "© 2003 Студия «Север»", nul=True)),
            ("WXXX", wxxx("utf8", "Сайт группы", "http://example.com/belye-nochi", nul=True)),
            ("COMM", comm("utf8", "rus", "Примечание", "Записано в Москве", nul=True)),
        ],
        "v1": None,
    },
    "mid3v2-v23.mp3": {
        "version": 3,
        "padding": 943,
        "frames": [
            ("TIT2", text("utf16", "ЮЖНО-ЭФИОПСКИЙ ГРАЧ УВЁЛ МЫШЬ ЗА ХОБОТ НА СЪЕЗД ЯЩЕРИЦ",
                          nul=True)),
            ("TPE1", text("utf16", "Хор «Берёзка»", nul=True)),
            ("TRCK", text("utf16", "7", nul=True)),
            ("TALB", text("utf16", "Зимний альбом ", nul=True)),
            ("TCON", text("utf16", "Electronic/Электроника", nul=True)),
            ("TYER", text("utf16", "1999", nul=True)),
            ("TLAN", text("utf16", "Русский", nul=True)),
            ("TENC", text("utf16", "Эдуард Щукин", nul=True)),
            ("TCOM", text("utf16", "Аркадий Ёлкин", nul=True)),
            ("WXXX", wxxx("utf16", "", "http://example.com/berezka", nul=True)),
            ("TCOP", text("utf16", "Все права защищены", nul=True)),
            ("COMM", comm("utf16", "rus", "", "Без описания, только текст", nul=True)),
        ],
        # mutagen writes "?" for every letter Latin-1 lacks and cuts at 30 bytes; it
        # never fills the comment (it looks for a frame keyed "COMM", which none is).
        "v1": v1("????-????????? ???? ???? ???? ".encode("latin-1"),
                 "??? «???????»".encode("latin-1"),
                 b"?????? ?????? ", b"1999", b"", 7, 52),
    },
    "eyed3-utf16.mp3": {
        "version": 4,
        "padding": 256,
        "frames": [
            ("COMM", comm("utf16", "rus", "Комментарий", "Живая запись")),
            ("TALB", text("utf16", "Новогодний концерт")),
            ("TCOM", text("utf16", "Ирина Щедрина")),
            ("TCON", text("utf16", "Шансон")),
            ("TCOP", text("utf16", "© 2004 Хор «Юность»")),
            ("TDRC", text("latin1", "2004")),
            ("TENC", text("utf16", "Эдуард Ёлкин")),
            ("TIT2", text("utf16", "Песня о ёлке")),
            ("TLAN", text("utf16", "rus")),
            ("TPE1", text("utf16", "Хор «Юность»")),
            ("TRCK", text("utf16", "03/12")),
            ("WXXX", wxxx("utf16", "Страница хора", "http://example.com/yunost")),
        ],
        "v1": None,
    },
    "eyed3-utf8.mp3": {
        "version": 4,
        "padding": 256,
        "frames": [
            ("COMM", comm("utf8", "rus", "Отзыв", "Ёмкий комментарий")),
            ("TALB", text("utf8", "Эхо")),
            ("TCOM", text("utf8", "Юрий Щёголев")),
            ("TCON", text("utf8", "Pop")),
            ("TCOP", text("utf8", "Правообладатель: «Эхо»")),
            ("TDRC", text("latin1", "2005-03-08")),
            ("TDRL", text("latin1", "2005")),
            ("TENC", text("utf8", "Цифровая студия")),
            ("TIT2", text("utf8", "Подмосковные вечера")),
            ("TLAN", text("utf8", "rus")),
            ("TPE1", text("utf8", "Вокальный квартет «Щит»")),
            ("TRCK", text("utf8", "07")),
            ("WXXX", wxxx("utf8", "Ссылка", "http://example.com/eho")),
        ],
        "v1": v1(b"Podmoskovnye vechera", b"Kvartet Shchit", b"Ekho", b"2005",
                 b"Latin letters only", 7, 13),
    },
    "id3v2-cp1251.mp3": {
        "version": 3,
        "padding": 325,
        "frames": [
            ("TIT2", text("cp1251", "Калинка-малинка моя")),
            ("TPE1", text("cp1251", "Государственный академический хор")),
            ("TALB", text("cp1251", "Русские песни")),
            ("TRCK", text("latin1", "3/12")),
            ("TYER", text("latin1", "1998")),
            ("TCON", text("latin1", "(17)")),
            ("COMM", comm("cp1251", "rus", "", "Текст комментария")),
            ("TCOM", text("cp1251", "Народная")),
            ("TENC", text("cp1251", "Иван Ёжиков"), DISCARD_ON_FILE_ALTER),
            ("TCOP", text("cp1251", "© Мелодия")),
            ("TLAN", text("latin1", "rus")),
        ],
        "v1": v1("Калинка-малинка моя".encode("cp1251"),
                 "Государственный академический ".encode("cp1251"),
                 "Русские песни".encode("cp1251"), b"1998",
                 "Текст комментария".encode("cp1251"), 3, 17),
    },
    "id3v2-utf8.mp3": {
        "version": 3,
        "padding": 233,
        "frames": [
            ("TIT2", text("utf16", "Ой, мороз, мороз, не морозь меня")),
            ("TPE1", text("utf16", "Ансамбль «Берёзка»")),
            ("TALB", text("utf16", "Песни")),
            ("TRCK", text("latin1", "7")),
            ("TYER", text("latin1", "2001")),
            ("TCON", text("latin1", "(17)")),
            # given "Русский текст": only the low bits of each letter are left
            ("COMM", comm("utf16", "rus", "Заметка", " CAA:89 B5:AB")),
            ("TCOM", text("utf16", "Народная")),
            ("TENC", text("utf16", "Щукин"), DISCARD_ON_FILE_ALTER),
            ("TCOP", text("utf16", "© Ёлка")),
            ("TLAN", text("latin1", "rus")),
        ],
        # each character reduced to its low 7 bits ("«" 0xAB becomes "+" 0x2B)
        "v1": v1(bytes(ord(c) & 0x7F for c in "Ой, мороз, мороз, не морозь ме"),
                 bytes(ord(c) & 0x7F for c in "Ансамбль «Берёзка»"),
                 bytes(ord(c) & 0x7F for c in "Песни"), b"2001",
                 b" CAA:89 B5:AB", 7, 17),
    },
    "apic-first.mp3": {
        "version": 4,
        "padding": 1025,
        "frames": [
            ("APIC", apic("utf16be", "image/jpeg", 3, "Обложка", fake_jpeg())),
            ("TIT2", text("utf16be", "Утро в сосновом лесу", nul=True)),
            ("TPE1", text("utf16be", "Ирина Шишкина", nul=True)),
            ("TALB", text("utf16be", "Картины", nul=True)),
            ("TRCK", text("latin1", "5/9", nul=True)),
            ("TDRC", text("latin1", "2006", nul=True)),
            ("TCON", text("utf16be", "Бардовская песня", nul=True)),
            ("COMM", comm("utf16", "rus", "Заметка", "Картинка стоит первой", nul=True)),
            ("TCOM", text("utf16be", "Юлий Ким", nul=True)),
            ("TENC", text("utf8", "Программа «Кавэ»", nul=True)),
            ("TCOP", text("utf16be", "© 2006 Шишкина", nul=True)),
            ("TLAN", text("latin1", "rus", nul=True)),
            ("WXXX", wxxx("utf16be", "Источник", "http://example.com/utro", nul=True)),
        ],
        "v1": None,
    },
    "id3lib-v23-unsync.mp3": {
        "version": 3,
        "flags": UNSYNC,
        "unsync_bytes": 11,
        "padding": 204,
        "frames": id3lib_frames(),
        "v1": ID3LIB_V1,
    },
    "id3lib-v23-compressed.mp3": {
        "version": 3,
        "padding": 253,
        "frames": id3lib_frames(V3_COMPRESSED),
        "v1": ID3LIB_V1,
    },
    "id3lib-v23-extended.mp3": {
        "version": 3,
        "flags": EXTENDED,
        "extended": ID3LIB_EXTENDED,
        "padding": 215,
        "frames": id3lib_frames(),
        "v1": ID3LIB_V1,
    },
    "id3lib-v23-all-flags.mp3": {
        "version": 3,
        "flags": UNSYNC | EXTENDED,
        "unsync_bytes": 3,
        "extended": ID3LIB_EXTENDED,
        "padding": 250,
        "frames": id3lib_frames(V3_COMPRESSED),
        "v1": ID3LIB_V1,
    },
    "libid3tag-v24-unsync.mp3": {
        "version": 4,
        "flags": UNSYNC,
        "unsync_bytes": 9,
        "padding": 562,
        "frames": libid3tag_frames(LIBID3TAG_UNSYNC),
        "v1": None,
    },
    "libid3tag-v24-compressed.mp3": {
        "version": 4,
        "padding": 573,
        "frames": libid3tag_frames(LIBID3TAG_COMPRESSED),
        "v1": None,
    },
    "libid3tag-v24-unsync-compressed.mp3": {
        "version": 4,
        "flags": UNSYNC,
        "unsync_bytes": 1,
        "padding": 572,
        "frames": libid3tag_frames(LIBID3TAG_COMPRESSED | {"TALB": V4_UNSYNC_LENGTH}),
        "v1": None,
    },
    "libid3tag-v24-footer.mp3": {
        "version": 4,
        "flags": EXTENDED | FOOTER,
        # size 12; one flag byte, 0x20 (CRC); the CRC's 5 bytes, a synchsafe CRC-32 of
        # everything after the extended header (read_tag checks it)
        "extended": b"\x00\x00\x00\x0c\x01\x20\x05" + bytes.fromhex("0f12404753"),
        "padding": 0,
        "frames": libid3tag_frames({"TENC": V4_DISCARD_ON_FILE_ALTER}),
        "v1": None,
    },
    "eyed3-v23-wxxx.mp3": {
        "version": 3,
        "padding": 256,
        "frames": [
            ("COMM", comm("utf16", "eng", "Note", "Recorded live")),
            ("TALB", text("utf16", "Songs")),
            ("TCON", text("utf16", "Folk")),
            ("TIT2", text("utf16", "Kalinka")),
            ("TPE1", text("utf16", "Red Army Choir")),
            ("TRCK", text("utf16", "02")),
            ("TYER", text("latin1", "1965")),
            ("WXXX", wxxx("utf16", "Страница хора на сайте",
                          "http://example.com/choir/kalinka.html")),
        ],
        "v1": None,
    },
    "mutagen-comments-v23.mp3": {
        "version": 3,
        "padding": 1025,
        "frames": [
            ("TIT2", text("utf16", "Подмосковные вечера", nul=True)),
            ("TPE1", text("utf16", "Владимир Трошин", nul=True)),
            ("TRCK", text("utf16", "1/12", nul=True)),
            ("TALB", text("utf16", "Песни о Москве", nul=True)),
            ("TCON", text("utf16", "(17)", nul=True)),
            ("TYER", text("utf16", "1956", nul=True)),
            ("TENC", text("utf16", "iTunes 12.9.0.164", nul=True)),
            ("COMM", comm("utf16", "rus", "Отзыв", "Хорошая запись", nul=True)),
            ("COMM", comm("utf16", "rus", "", "Любимая песня мамы, с пластинки", nul=True)),
            ("COMM", comm("utf16", "eng", "iTunNORM", ITUNNORM, nul=True)),
        ],
        "v1": None,
    },
    "mutagen-itunes-v24.mp3": {
        "version": 4,
        "padding": 1025,
        "frames": [
            ("TIT2", text("utf8", "Калинка", nul=True)),
            ("TPE1", text("utf8", "Ансамбль песни и пляски", nul=True)),
            ("TRCK", text("utf8", "2", nul=True)),
            ("TALB", text("utf8", "Русские народные песни", nul=True)),
            ("TDRC", text("utf8", "1965", nul=True)),
            ("TCON", text("utf8", "Rock (live)", nul=True)),
            ("TENC", text("utf8", "iTunes 12.9.0.164", nul=True)),
            ("COMM", comm("utf8", "eng", "iTunNORM", ITUNNORM, nul=True)),
            ("COMM", comm("utf8", "rus", "Описание",
                          "Запись с концерта в Колонном зале Дома союзов", nul=True)),
            ("COMM", comm("utf8", "eng", "iTunSMPB", ITUNSMPB, nul=True)),
        ],
        "v1": None,
    },
    "mutagen-genre-utf16.mp3": {
        "version": 3,
        "padding": 1025,
        "frames": [
            ("TIT2", text("utf16", "Журавли", nul=True)),
            ("TPE1", text("utf16", "Семён Ёлкин", nul=True)),
            ("TRCK", text("utf16", "3", nul=True)),
            ("TALB", text("utf16", "Лучшие песни", nul=True)),
            ("TCON", text("utf16", "Шансон", nul=True)),
            ("TYER", text("utf16", "1994", nul=True)),
            ("TENC", text("utf16", "iTunes 12.9.0.164", nul=True)),
            ("COMM", comm("utf16", "eng", "iTunNORM", ITUNNORM, nul=True)),
            ("COMM", comm("utf16", "rus", "", "Песня записана на концерте в Театре эстрады в "
                          "Москве, в декабре тысяча девятьсот девяносто четвёртого года",
                          nul=True)),
        ],
        "v1": None,
    },
}


def syncsafe(four):
    assert all(b < 0x80 for b in four), four
    value = 0
    for byte in four:
        value = value << 7 | byte
    return value


def unsync_undone(stored):
    return stored.replace(b"\xff\x00", b"\xff")


def false_syncs(stored):
    """FF followed by 111xxxxxx: what unsynchronisation must leave none of."""
    return sum(1 for a, b in zip(stored, stored[1:]) if a == 0xFF and b >= 0xE0)


class Frame:
    """A frame as stored, and its content once every stored form is undone."""

    def __init__(self, version, tag_flags, fid, flags, stored):
        self.id, self.flags, self.stored = fid, flags, stored
        self.unsync_bytes = 0
        content = stored
        if version == 3 and flags[1] & 0x80:
            assert flags[1] & 0x60 == 0, f"{fid}: encrypted or grouped"
            self.size_field = int.from_bytes(content[:4], "big")
            content = zlib.decompress(content[4:])
            assert self.size_field == len(content), f"{fid}: decompressed size field"
        if version == 4:
            assert flags[1] & 0x44 == 0, f"{fid}: encrypted or grouped"
            if flags[1] & 0x01:
                length, content = syncsafe(content[:4]), content[4:]
            if flags[1] & 0x02 or tag_flags & UNSYNC:
                assert false_syncs(content) == 0, f"{fid}: a false sync left"
                self.unsync_bytes = len(content) - len(unsync_undone(content))
                content = unsync_undone(content)
            if flags[1] & 0x02:
                assert self.unsync_bytes > 0, f"{fid}: unsynchronised without need"
            if flags[1] & 0x08:
                compressed = content
                content = zlib.decompress(content)
                assert compressed != content
            if flags[1] & 0x01:
                assert length == len(content), f"{fid}: data length indicator {length}"
        self.content = content


def read_tag(data):
    """The tag's fields as a dict: version, flags, extended, frames, padding, end..."""
    assert data[:3] == b"ID3", "no ID3v2 tag at the start"
    version, revision, flags = data[3], data[4], data[5]
    assert revision == 0, revision
    assert flags & ~(UNSYNC | EXTENDED | FOOTER) == 0, f"header flags {flags:02x}"
    assert flags & FOOTER == 0 or version == 4, "a footer before version 4"
    tag_end = 10 + syncsafe(data[6:10])
    tag = {"version": version, "flags": flags, "extended": None, "unsync_bytes": 0,
           "end": tag_end + (10 if flags & FOOTER else 0)}
    body = data[10:tag_end]
    if version == 3 and flags & UNSYNC:
        assert false_syncs(body) == 0, "a false sync left in the tag"
        tag["unsync_bytes"] = len(body) - len(unsync_undone(body))
        body = unsync_undone(body)
    pos = 0
    if flags & EXTENDED:
        size = int.from_bytes(body[:4], "big") + 4 if version == 3 else syncsafe(body[:4])
        tag["extended"], pos = body[:size], size
        if version == 4 and body[5] & 0x20:  # the CRC covers everything after it
            assert syncsafe(body[size - 5:size]) == zlib.crc32(body[size:]), "CRC"
    frames = []
    while pos + 10 <= len(body) and body[pos] != 0:
        size_bytes = body[pos + 4:pos + 8]
        size = syncsafe(size_bytes) if version == 4 else int.from_bytes(size_bytes, "big")
        frames.append(Frame(version, flags, body[pos:pos + 4].decode("ascii"),
                            body[pos + 8:pos + 10], body[pos + 10:pos + 10 + size]))
        pos += 10 + size
    assert pos <= len(body), "last frame runs past the tag"
    assert body[pos:] == b"\x00" * (len(body) - pos), "padding is not all zeros"
    tag["frames"], tag["padding"] = frames, len(body) - pos
    tag["unsync_bytes"] += sum(frame.unsync_bytes for frame in frames)
    if flags & FOOTER:
        assert data[tag_end:tag_end + 10] == b"3DI" + data[3:10], "footer"
    return tag


def check(path, want):
    data = open(path, "rb").read()
    tag = read_tag(data)
    assert tag["version"] == want["version"], f"ID3v2.{tag['version']}"
    assert tag["flags"] == want.get("flags", 0), f"header flags {tag['flags']:02x}"
    assert tag["extended"] == want.get("extended"), f"extended header {tag['extended']}"
    assert tag["unsync_bytes"] == want.get("unsync_bytes", 0), \
        f"{tag['unsync_bytes']} bytes of unsynchronisation"
    frames = tag["frames"]
    got_ids = [f.id for f in frames]
    want_ids = [f[0] for f in want["frames"]]
    assert got_ids == want_ids, f"frame order {got_ids}"
    for frame, wanted in zip(frames, want["frames"]):
        want_flags = wanted[2] if len(wanted) > 2 else NO_FLAGS
        assert frame.flags == want_flags, f"{frame.id} flags {frame.flags.hex()}"
        assert frame.content == wanted[1], f"{frame.id}: {frame.content!r}\n  wanted {wanted[1]!r}"
        stored_form = want_flags[1] & (0x80 if tag["version"] == 3 else 0x0B)
        assert (frame.stored != frame.content) == bool(stored_form), f"{frame.id} stored as is"
    assert tag["padding"] == want["padding"], f"padding {tag['padding']}"
    has_v1 = len(data) >= 128 and data[-128:-125] == b"TAG"
    if want["v1"] is None:
        assert not has_v1, "unexpected ID3v1 record"
        audio = data[tag["end"]:]
    else:
        assert data[-128:] == want["v1"], f"ID3v1 {data[-128:]!r}"
        audio = data[tag["end"]:-128]
    assert audio[:2] == b"\xff\xf3", "audio does not start right after the tag"
    return audio


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    present = sorted(n for n in os.listdir(folder) if n.endswith(".mp3"))
    if present != sorted(EXPECTED):
        print(f"FAIL: files here are {present}, wanted {sorted(EXPECTED)}")
        return 1
    audio = {}
    failed = 0
    for name, want in EXPECTED.items():
        try:
            audio[name] = check(os.path.join(folder, name), want)
        except (AssertionError, ValueError, IndexError, zlib.error) as e:
            failed += 1
            print(f"FAIL {name}: {e}")
    checks = len(EXPECTED) + 1
    if len(set(audio.values())) != 1:
        failed += 1
        print("FAIL: the audio differs between files, or no file could be read")
    print(f"{checks - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
