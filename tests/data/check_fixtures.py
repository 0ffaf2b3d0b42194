#!/usr/bin/python3
"""Checks the tagged fixtures byte for byte against what README.md says they hold.

Run by make_fixtures.sh after it regenerates them, or alone: check_fixtures.py [DIR].
A newer tagger that writes anything differently makes this fail, so README.md never
silently goes stale. Reads the tags itself, without any tag library.
"""

import os
import sys

# Encodings by the byte that marks them; "cp1251" is marked 0 (Latin-1) in the file
# but its bytes are Windows-1251, as id3lib writes them.
MARK = {"latin1": 0, "cp1251": 0, "utf16": 1, "utf16be": 2, "utf8": 3}


def enc(kind, text):
    if kind == "utf16":
        return b"\xff\xfe" + text.encode("utf-16-le")
    if kind == "utf16be":
        return text.encode("utf-16-be")
    return text.encode({"latin1": "latin-1", "cp1251": "cp1251", "utf8": "utf-8"}[kind])


def end(kind):
    return b"\x00\x00" if kind in ("utf16", "utf16be") else b"\x00"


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
}


def syncsafe(four):
    assert all(b < 0x80 for b in four), four
    return four[0] << 21 | four[1] << 14 | four[2] << 7 | four[3]


def read_tag(data):
    """(version, [(id, flags, payload)], padding length, offset after the tag)"""
    assert data[:3] == b"ID3", "no ID3v2 tag at the start"
    version, revision, flags = data[3], data[4], data[5]
    assert revision == 0 and flags == 0, (revision, flags)
    tag_end = 10 + syncsafe(data[6:10])
    frames = []
    pos = 10
    while pos + 10 <= tag_end and data[pos] != 0:
        size_bytes = data[pos + 4:pos + 8]
        size = syncsafe(size_bytes) if version == 4 else int.from_bytes(size_bytes, "big")
        frames.append((data[pos:pos + 4].decode("ascii"), data[pos + 8:pos + 10],
                       data[pos + 10:pos + 10 + size]))
        pos += 10 + size
    assert pos <= tag_end, "last frame runs past the tag"
    assert data[pos:tag_end] == b"\x00" * (tag_end - pos), "padding is not all zeros"
    return version, frames, tag_end - pos, tag_end


def check(path, want):
    data = open(path, "rb").read()
    version, frames, padding, tag_end = read_tag(data)
    assert version == want["version"], f"ID3v2.{version}"
    got_ids = [f[0] for f in frames]
    want_ids = [f[0] for f in want["frames"]]
    assert got_ids == want_ids, f"frame order {got_ids}"
    for (fid, flags, payload), wanted in zip(frames, want["frames"]):
        want_flags = wanted[2] if len(wanted) > 2 else NO_FLAGS
        assert flags == want_flags, f"{fid} flags {flags.hex()}"
        assert payload == wanted[1], f"{fid}: {payload!r}\n  wanted {wanted[1]!r}"
    assert padding == want["padding"], f"padding {padding}"
    has_v1 = len(data) >= 128 and data[-128:-125] == b"TAG"
    if want["v1"] is None:
        assert not has_v1, "unexpected ID3v1 record"
        audio = data[tag_end:]
    else:
        assert data[-128:] == want["v1"], f"ID3v1 {data[-128:]!r}"
        audio = data[tag_end:-128]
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
        except AssertionError as e:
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
