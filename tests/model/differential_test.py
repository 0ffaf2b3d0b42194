#!/usr/bin/python3
"""Differential test: kavrena-cli against the model in kavrena_model.py.

Each case is a small MP3-like file built from a seeded generator (ID3v2 tags of every version
and shape, audio bytes, Lyrics3 v2 blocks, ID3v1 records, very short files). The file is written
to a scratch folder, `kavrena-cli FILE` runs on it, and the bytes it leaves are compared with
what the model says one run does to them, and so is whether the run reports the file failed
(its line on stdout says "ошибка" and stderr names it). The exit status must be 1 exactly when
some file of the run failed, and no file other than the ones processed may be left in the
folder.

    differential_test.py --cases N --seed S       exit status 1 on any mismatch
    differential_test.py --seed S --only I        run case I of seed S alone (prints its hex)
    differential_test.py ... --shrink             cut each failing input down before reporting
    differential_test.py ... --save DIR           keep input/expected/actual of each failure
    differential_test.py ... --batch K            hand K files to each program run
    differential_test.py ... --large              also a sparse file of more than 4 GiB

A case is reproducible from (seed, index) alone.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrena_model as model  # noqa: E402

ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
DEFAULT_CLI = os.path.join(ROOT, "build", "release", "src", "kavrena-cli")

# ---------------------------------------------------------------------------------------------
# Text material

RU_UPPER = bytes(range(0xC0, 0xE0)) + b"\xa8"
RU_LOWER = bytes(range(0xE0, 0x100)) + b"\xb8"
OTHER_HIGH = bytes(b for b in range(0x80, 0xC0) if b not in (0xA8, 0xB8))
ASCII = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.,!'()/&"

UNI_RU = "".join(chr(c) for c in range(0x410, 0x450)) + "Ёё"
UNI_ODD = ["\u00ff", "\u04ff", "\u20ac", "\u03a9", "\U0001F600", "\u0098", "\ufeff", "\ufffe",
           "\u0457", "\t", "\u00e9", "\u2116", "\u0100", "\u01ff", "\u0000"]


def ru_bytes(rng, n, zeros=True, controls=True):
    """Single-byte code page 1251 text, mostly Russian."""
    out = bytearray()
    for _ in range(n):
        r = rng.random()
        if r < 0.45:
            out.append(rng.choice(RU_LOWER))
        elif r < 0.6:
            out.append(rng.choice(RU_UPPER))
        elif r < 0.75:
            out.append(rng.choice(ASCII))
        elif r < 0.85:
            out.append(0x20)
        elif r < 0.92:
            out.append(rng.choice(OTHER_HIGH))
        elif r < 0.96 and controls:
            out.append(rng.choice(b"\t\r\n\x01\x1f"))
        elif zeros:
            out.append(0)
        else:
            out.append(rng.choice(RU_LOWER))
    return bytes(out)


def padded_text(rng, n):
    """Text with spaces or control bytes around it now and then."""
    t = ru_bytes(rng, n)
    if rng.random() < 0.3:
        t = rng.choice([b" ", b"  ", b"\t", b"\x00", b" \x01"]) + t
    if rng.random() < 0.3:
        t = t + rng.choice([b" ", b"  ", b"\t", b"\x00", b"\r\n"])
    return t


def uni_text(rng, n):
    out = []
    for _ in range(n):
        r = rng.random()
        if r < 0.55:
            out.append(rng.choice(UNI_RU))
        elif r < 0.75:
            out.append(chr(rng.choice(ASCII)))
        elif r < 0.85:
            out.append(" ")
        else:
            out.append(rng.choice(UNI_ODD))
    s = "".join(out)
    if rng.random() < 0.2:
        s = " " + s
    if rng.random() < 0.2:
        s = s + " "
    return s


def utf16(s, big):
    return s.encode("utf-16-be" if big else "utf-16-le", "surrogatepass")


def encode_text(rng, enc, n, terminate=None):
    """Frame text in the given encoding (without the encoding byte)."""
    if terminate is None:
        terminate = rng.random() < 0.3
    if enc == 0 or enc > 3:
        t = padded_text(rng, n)
        return t + (b"\0" if terminate else b"")
    s = uni_text(rng, n)
    if enc == 1:
        r = rng.random()
        if r < 0.55:
            t = b"\xff\xfe" + utf16(s, False)
        elif r < 0.75:
            t = b"\xfe\xff" + utf16(s, True)
        elif r < 0.9:
            t = utf16(s, False)
        else:
            t = utf16(s, True)
        if rng.random() < 0.1:
            t += b"\x41"                        # an odd byte at the end
        return t + (b"\0\0" if terminate else b"")
    if enc == 2:
        r = rng.random()
        if r < 0.75:
            t = utf16(s, True)
        elif r < 0.9:
            t = b"\xfe\xff" + utf16(s, True)
        else:
            t = b"\xff\xfe" + utf16(s, False)
        return t + (b"\0\0" if terminate else b"")
    # UTF-8, sometimes ill-formed
    t = s.encode("utf-8", "surrogatepass")
    if rng.random() < 0.25:
        bad = rng.choice([b"\xe2\x82", b"\xff", b"\xc0\xaf", b"\xed\xa0\x80", b"\xf0\x9f\x98",
                          b"\x80", b"\xf4\x90\x80\x80", b"\xe0\x80\x80"])
        k = rng.randrange(len(t) + 1)
        t = t[:k] + bad + t[k:]
    if rng.random() < 0.1:
        t = b"\xef\xbb\xbf" + t
    return t + (b"\0" if terminate else b"")


TRACKS = [b"3/12", b"07", b"3 / 12", b"", b"A1", b"$10", b"-1", b"12", b"0", b"65536",
          b"65537", b"0x1F", b"X10", b"x7", b"+4", b"  5", b"5 ", b"99999999999", b"2147483647",
          b"-2147483648", b"2147483648", b"$FFFFFFFF", b"-$1", b"1/", b"/5", b"3\x00/7",
          b"\xc0\xc1", b"-0", b"0X", b"$", b"1e3", b"255", b"256"]
GENRES = [b"(17)Rock", b"(17)", b"(4)(9)Pop", b"Rock (live)", b"(17) Rock", b"17", b"",
          b"\xd0\xee\xea", b"(1)\xd0\xee\xea ", b")", b"Pop)", b"(12)Other (x) y", b"(17) ",
          b"((17)", b"()", b"(", b"(255)", b"(RX)", b"(CR)(17)", b"\xd8\xe0\xed\xf1\xee\xed",
          b"(14)\xd8\xe0\xed\xf1\xee\xed", b"\xd0\xee\xea (\xe6\xe8\xe2\xee)", b" (17)\t"]
YEARS = [b"2004", b"2004-05-06", b"19", b"1", b" 2001 ", b"20 4x", b"\xc3\xee\xe4\xfb",
         b"2004\x001"]
# comment descriptions players write (iTunes' own numbers) and users write
DESCRIPTIONS = ["", "", "iTunNORM", "iTunSMPB", "iTunPGAP", "iTun", "iTu", "itunes", "ITUNNORM",
                "iTunes_CDDB_1", "Описание", "x", " ", "\ufeffiTunNORM", "\u00ffiTun", "\u00ff",
                " iTun", "iTun\u0416"]
LINKS = [b"http://example.com/", b"  http://x.ru/a b  ", b"https://\xef\xf3\xf2\xfc.\xf0\xf4/",
         b"ftp://h/\xff\xe0", b"", b"\x00", b"http://a\x00b", b"mailto:u@h"]


def frame_body(rng, slot, enc):
    """Frame content (encoding byte first) for the given slot number 1..17, or None."""
    e = bytes([enc])
    n = rng.choice([0, 1, 3, 8, 15, 30, 31, 40, 60]) if rng.random() < 0.9 else rng.randrange(
        100, 700)
    if slot == 4:
        t = rng.choice(TRACKS)
        return e + recode(rng, enc, t)
    if slot == 6 and rng.random() < 0.7:
        return e + recode(rng, enc, rng.choice(GENRES))
    if slot in (5, 13) and rng.random() < 0.7:
        return e + recode(rng, enc, rng.choice(YEARS))
    if slot == 7 and rng.random() < 0.5:
        return comment_body(rng, enc, rng.choice(DESCRIPTIONS), encode_text(rng, enc, n))
    if slot == 12 and rng.random() < 0.6:
        return link_body(rng, enc)
    if slot in (7, 12):
        lang = rng.choice([b"eng", b"rus", b"\0\0\0", b"XXX"]) if slot == 7 else b""
        dn = rng.choice([0, 0, 1, 3, 10])
        if enc in (1, 2):
            desc = encode_text(rng, enc, dn, terminate=False) if dn else rng.choice(
                [b"", b"\xff\xfe", b"\xfe\xff"])
            if rng.random() < 0.3:
                big = rng.random() < 0.3
                desc = (b"\xfe\xff" if big else b"\xff\xfe") + utf16(
                    rng.choice(["A", "xA", "\u0100A", "Ж", "\u4100"]), big)
            sep = b"\0\0" if rng.random() < 0.9 else b"\0"
        else:
            desc = ru_bytes(rng, dn, zeros=False)
            sep = b"\0" if rng.random() < 0.9 else b""
        return e + lang + desc + sep + encode_text(rng, enc, n)
    return e + encode_text(rng, enc, n)


def encode_description(rng, enc, desc):
    """A description in the given encoding with its separator (now and then without one)."""
    if enc == 0 or enc > 3:
        out = desc.encode("cp1251", "replace")
        sep = b"\0"
    elif enc == 1:
        big = rng.random() < 0.25
        out = utf16(desc, big)
        if rng.random() < 0.7:
            out = (b"\xfe\xff" if big else b"\xff\xfe") + out
        sep = b"\0\0"
    elif enc == 2:
        out = utf16(desc, True)
        sep = b"\0\0"
    else:
        out = (b"\xef\xbb\xbf" if rng.random() < 0.15 else b"") + desc.encode("utf-8")
        sep = b"\0"
    if rng.random() < 0.04:
        sep = b""
    return out + sep


def comment_body(rng, enc, desc, text):
    lang = rng.choice([b"eng", b"rus", b"\0\0\0", b"XXX"])
    if desc.startswith("iTun") and rng.random() < 0.7:
        text = (rng.choice(["", " "]) + " ".join("%08X" % rng.randrange(1 << 32)
                                                for _ in range(rng.randrange(1, 11))))
        text = recode(rng, enc, text.encode())
    return bytes([enc]) + lang + encode_description(rng, enc, desc) + text


def link_body(rng, enc):
    """A WXXX link as taggers write it: single bytes after a description in any encoding, now
    and then (wrongly) in the frame's own encoding."""
    desc = rng.choice(["", "", "Ссылка", "Официальный сайт", "x", "\u00ff"])
    link = rng.choice(LINKS)
    if rng.random() < 0.15:
        link = recode(rng, enc, link)
    return bytes([enc]) + encode_description(rng, enc, desc) + link


def recode(rng, enc, t):
    """A single-byte text in the given encoding."""
    if enc in (0,) or enc > 3:
        return t
    s = t.decode("cp1251", "replace")
    if enc == 1:
        return rng.choice([b"\xff\xfe" + utf16(s, False), b"\xfe\xff" + utf16(s, True),
                           utf16(s, False)])
    if enc == 2:
        return utf16(s, True)
    return s.encode("utf-8")


def size_bytes(n, nbytes, synchsafe):
    if synchsafe:
        out = []
        for i in range(nbytes):
            out.append((n >> (7 * (nbytes - 1 - i))) & 0x7F)
        return bytes(out)
    return (n & ((1 << (8 * nbytes)) - 1)).to_bytes(nbytes, "big")


_STUFFED = re.compile(rb"\xff(?=[\x00\xe0-\xff]|\Z)")


def unsynchronise(data):
    """The ID3v2 scheme: a zero byte after every FF that a byte >= E0 or 00 follows, and after
    a final FF."""
    return _STUFFED.sub(b"\xff\x00", data)


def sloppy_unsynchronise(rng, data):
    """What careless taggers do: every FF stuffed, only FF Ex, nothing, or only a part."""
    r = rng.random()
    if r < 0.3:
        return data.replace(b"\xff", b"\xff\x00")
    if r < 0.55:
        return re.sub(rb"\xff(?=[\xe0-\xff])", b"\xff\x00", data)
    if r < 0.8:
        return data
    k = rng.randrange(len(data) + 1)
    return unsynchronise(data[:k]) + data[k:]


def compressed(rng, content):
    """zlib data of the content; now and then cut, damaged, not zlib at all, or followed by
    junk."""
    data = zlib.compress(content, rng.choice([1, 6, 9]))
    r = rng.random()
    if r < 0.05:
        data = data[:rng.randrange(len(data))]
    elif r < 0.08:
        k = rng.randrange(len(data))
        data = data[:k] + bytes([data[k] ^ rng.choice([1, 0x40, 0xFF])]) + data[k + 1:]
    elif r < 0.1:
        data = content
    elif r < 0.14:
        data += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 20)))
    return data


def pack_frame(rng, version, content, tag_unsynchronised):
    """(byte 9 of the frame header, the stored frame) for version 3 or 4: the format flags with
    their added bytes, compression and (version 4) unsynchronisation."""
    f9 = 0
    if rng.random() < 0.2:
        if version == 3:
            f9 |= 0x80 if rng.random() < 0.65 else 0
            f9 |= 0x20 if rng.random() < 0.35 else 0
            f9 |= 0x40 if rng.random() < 0.06 else 0
        else:
            f9 |= 0x08 if rng.random() < 0.55 else 0
            f9 |= 0x40 if rng.random() < 0.3 else 0
            f9 |= 0x04 if rng.random() < 0.06 else 0
            f9 |= 0x02 if rng.random() < 0.4 else 0
            f9 |= 0x01 if rng.random() < (0.85 if f9 & 0x08 else 0.3) else 0
    if version == 4 and tag_unsynchronised and rng.random() < 0.6:
        f9 |= 0x02
    is_compressed = f9 & (0x80 if version == 3 else 0x08)
    payload = compressed(rng, content) if is_compressed else content
    length = len(content) if rng.random() < 0.9 else rng.randrange(1 << 28)
    added = b""
    if version == 3:
        if f9 & 0x80:
            added += length.to_bytes(4, "big")
        if f9 & 0x40:
            added += bytes([rng.randrange(0x80, 0x100)])
        if f9 & 0x20:
            added += bytes([rng.randrange(256)])
    else:
        if f9 & 0x40:
            added += bytes([rng.randrange(256)])
        if f9 & 0x04:
            added += bytes([rng.randrange(0x80, 0x100)])
        if f9 & 0x01:
            added += size_bytes(length, 4, True)
        if f9 & 0x02 or tag_unsynchronised:
            payload = (unsynchronise(payload) if rng.random() < 0.85
                       else sloppy_unsynchronise(rng, payload))
        elif rng.random() < 0.02:
            payload = unsynchronise(payload)        # stuffed, but no flag says so
    if rng.random() < 0.03:
        # a flag without its bytes, or a bit the version does not define
        f9 ^= rng.choice([0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, rng.randrange(256)])
    return f9, added + payload


def make_frame(rng, version, tag_unsynchronised=False, content=None, ident=None):
    table = model.FRAME_IDS_V22 if version <= 2 else model.FRAME_IDS
    if ident is None:
        r = rng.random()
        if r < 0.2:
            slot = rng.choice([6, 7, 12])
            ident = table[slot - 1]
        elif r < 0.8:
            slot = rng.randrange(1, 18)
            ident = table[slot - 1]
        else:
            slot = 0
            ident = rng.choice([b"APIC", b"TXXX", b"PRIV", b"PIC", b"TXX", b"TIT", b"TT2 ",
                                b"ZZZZ", b"TIT2", b"TT2", b"tit2", b"1TIT", b"COMM", b"COM"])
            if version <= 2:
                ident = ident[:3]
            else:
                ident = (ident + b"X")[:4]
    if content is not None:
        body = content
    else:
        r = rng.random()
        if r < 0.6:
            enc = 0
        elif r < 0.75:
            enc = 1
        elif r < 0.82:
            enc = 2
        elif r < 0.92:
            enc = 3
        else:
            enc = rng.choice([4, 5, 0x20, 0xFF, 0x41])
        if slot == 0:
            if ident in (b"APIC", b"PIC", b"PRIV") or rng.random() < 0.3:
                body = bytes(rng.randrange(256)
                             for _ in range(rng.choice([5, 50, 300, 600, 1200])))
            else:
                body = frame_body(rng, rng.randrange(1, 18), enc)
        else:
            body = frame_body(rng, slot, enc)
        if rng.random() < 0.04:
            body = b""
    f9 = 0
    if version in (3, 4):
        f9, body = pack_frame(rng, version, body, tag_unsynchronised)
    declared = len(body)
    r = rng.random()
    if r < 0.04:
        declared = 0
    elif r < 0.07:
        declared = len(body) + rng.randrange(1, 40)
    elif r < 0.09:
        declared = max(0, len(body) - rng.randrange(1, 10))
    elif r < 0.1:
        declared = 0xFFFFFFF6 if version > 2 else 0xFFFFF6
    if version == 2:
        return ident + size_bytes(declared, 3, False) + body
    synch = version == 4 and rng.random() < 0.85
    f8 = 0 if rng.random() < 0.9 else rng.randrange(256)
    return ident + size_bytes(declared, 4, synch) + bytes([f8, f9]) + body


def make_comments(rng, version):
    """Several comment frames, players' numbers among them, in any encoding."""
    ident = b"COM" if version <= 2 else b"COMM"
    frames = []
    for _ in range(rng.randrange(2, 5)):
        enc = rng.choice([0, 0, 1, 1, 2, 3, 3, 4])
        text = encode_text(rng, enc, rng.choice([0, 3, 12, 40]))
        frames.append((ident, comment_body(rng, enc, rng.choice(DESCRIPTIONS), text)))
    return frames


def make_id3v2(rng, audio_len_hint, fit=None):
    r = rng.random()
    if r < 0.3:
        version = 3
    elif r < 0.55:
        version = 4
    elif r < 0.85:
        version = 2
    else:
        version = rng.choice([0, 1, 5, 255, 3, 4])
    revision = 0 if rng.random() < 0.8 else rng.randrange(256)
    flags = 0
    if rng.random() < 0.12:
        flags |= 0x10
    if rng.random() < 0.18:
        flags |= 0x40
    if rng.random() < 0.2:
        flags |= 0x80
    if rng.random() < 0.04:
        flags |= rng.choice([0x20, 0x01])
    unsynchronised = bool(flags & 0x80)
    body = b""
    if flags & 0x40 and version in (3, 4) and rng.random() < 0.85:
        extra = bytes(rng.randrange(4) for _ in range(rng.choice([2, 6, 10])))
        if version == 3:
            size = len(extra)
            if rng.random() < 0.1:
                size += rng.choice([-2, 2, 200])
            body += max(size, 0).to_bytes(4, "big") + extra
        else:
            size = 4 + len(extra)
            if rng.random() < 0.1:
                size = rng.choice([0, 2, size + 3])
            body += size_bytes(size, 4, rng.random() < 0.9) + extra
    if rng.random() < 0.04:
        # long Russian texts in all eight transliterated fields: the new tag outgrows 4096
        table = model.FRAME_IDS_V22 if version <= 2 else model.FRAME_IDS
        for slot in (1, 2, 3, 7, 8, 9, 10, 11):
            text = b"\0" + (b"eng\0" if slot == 7 else b"") + bytes(
                rng.choice(RU_LOWER) for _ in range(rng.randrange(300, 520)))
            if version == 2:
                body += table[slot - 1] + size_bytes(len(text), 3, False) + text
            else:
                body += table[slot - 1] + size_bytes(len(text), 4, version == 4) + b"\0\0" + text
    frames = [make_frame(rng, version, unsynchronised)
              for _ in range(rng.choice([0, 1, 2, 3, 4, 5, 6, 8, 12]))]
    if version in (2, 3, 4) and rng.random() < 0.15:
        for ident, content in make_comments(rng, version):
            frames.insert(rng.randrange(len(frames) + 1),
                          make_frame(rng, version, unsynchronised, content, ident))
    body += b"".join(frames)
    if unsynchronised and version != 4:
        body = unsynchronise(body) if rng.random() < 0.8 else sloppy_unsynchronise(rng, body)
    elif version in (2, 3) and rng.random() < 0.02:
        body = unsynchronise(body)                  # stuffed, but no flag says so
    r = rng.random()
    if r < 0.35:
        pad = 0
    elif r < 0.55:
        pad = rng.randrange(1, 40)
    elif r < 0.85:
        pad = rng.randrange(40, 400)
    elif r < 0.95:
        pad = rng.randrange(400, 1500)
    else:
        pad = rng.randrange(3500, 4800)
    if fit is not None:
        # the padding that makes the old tag exactly as long as the new one (+ fit[1])
        pad = max(0, fit[0] - 10 - len(body) + fit[1])
    body += b"\0" * pad
    if fit is None and rng.random() < 0.05:
        body += ru_bytes(rng, 20)             # garbage after the padding, inside the tag
    footer = b""
    if flags & 0x10:
        footer = b"3DI" + bytes([version, revision, flags]) + size_bytes(len(body), 4, True)
    n = len(body)
    r = rng.random() if fit is None else 0.0
    if r < 0.75:
        sz = size_bytes(n, 4, True)
    elif r < 0.81:
        sz = size_bytes(n, 4, False)           # bytes with the top bit set, taken whole
    elif r < 0.84:
        # a plausible size with one top bit set: whole, it reaches far into the audio
        sz = bytearray(size_bytes(n, 4, True))
        sz[rng.randrange(1, 4)] |= 0x80
        sz = bytes(sz)
    elif r < 0.91:
        sz = size_bytes(max(0, n - rng.randrange(1, 300)), 4, True)
    elif r < 0.96:
        sz = size_bytes(n + audio_len_hint + rng.randrange(1, 3000), 4, True)   # past the file
    else:
        sz = bytes(rng.randrange(256) for _ in range(4))
    return b"ID3" + bytes([version, revision, flags]) + sz + body + footer


# ---------------------------------------------------------------------------------------------
# Lyrics3 v2 and ID3v1

def lyrics_text(rng):
    n = rng.choice([0, 5, 20, 60, 150])
    parts = []
    for _ in range(n):
        r = rng.random()
        if r < 0.1:
            parts.append(rng.choice([b"\r", b"\n", b"\r\n", b"\r\n\n", b"\n\r", b"\r\r"]))
        else:
            parts.append(ru_bytes(rng, 1, zeros=False))
    t = b"".join(parts)
    if rng.random() < 0.3:
        t = b"\r\n " + t + b" \r"
    return t


def lyrics_field(rng):
    ident = rng.choice([b"IND", b"LYR", b"INF", b"AUT", b"EAL", b"EAR", b"ETT", b"IMG",
                        b"LYR", b"ETT", b"EAR", b"EAL", b"INF"])
    if rng.random() < 0.04:
        ident = rng.choice([b"lyr", b"XYZ", b"TAG", b"ind"])
    if ident == b"IND":
        data = rng.choice([b"10", b"00", b"11", b"1", b""])
    elif ident == b"LYR":
        data = lyrics_text(rng)
    elif ident == b"IMG":
        data = rng.choice([b"pic.jpg||00:00:00", b"   ", b"\x00", b"", ru_bytes(rng, 40)])
    else:
        n = rng.choice([0, 5, 20, 30, 31, 40, 50, 60, 120, 250])
        data = padded_text(rng, n)
    size = b"%05d" % len(data)
    r = rng.random()
    if r < 0.03:
        size, data = b"00000", b""
    elif r < 0.05:
        size = b"     "
    elif r < 0.07:
        size = b"$%04X" % len(data)
    elif r < 0.08:
        size = b"-0001"
    elif r < 0.09:
        size = b"+%04d" % len(data) if len(data) < 10000 else size
    elif r < 0.1:
        size = b" %04d" % len(data) if len(data) < 10000 else size
    elif r < 0.11:
        size = b"99999"
    elif r < 0.13:
        size = b"%05d" % max(0, len(data) + rng.choice([-3, -1, 1, 4]))
    elif r < 0.14:
        size = b"%d\x00" % len(data) + b"x" * (4 - len(b"%d" % len(data)))
        size = size[:5]
    return ident + size + data


def make_lyrics(rng, has_record):
    fields = [lyrics_field(rng) for _ in range(rng.choice([0, 1, 2, 3, 4, 6]))]
    if fields and rng.random() < 0.06:
        # the next field header lands k bytes before the end of the file
        last = fields[-1]
        k = rng.randrange(1, 10)
        size = len(last) - 8 + 15 + (128 if has_record else 0) - k
        fields[-1] = last[:3] + b"%05d" % size + last[8:]
    if rng.random() < 0.004:
        # an extended title so long that its transliteration outgrows five digits
        n = rng.randrange(33000, 45000)
        fields.append(b"ETT%05d" % n + bytes(rng.choice(b"\xf9\xfa\xd9\xda\xe9\xfe")
                                             for _ in range(n)))
    if rng.random() < 0.7:
        fields.insert(0, b"IND00002" + rng.choice([b"10", b"00"]))
    body = b"LYRICSBEGIN" + b"".join(fields)
    if rng.random() < 0.1:
        # bytes after the last field that no field header describes
        body += rng.choice([ru_bytes(rng, rng.randrange(1, 40)), b"LYR00003abc", b"\0" * 9,
                            b"IND0000210" + b"LYRICSBEGIN"])
    if rng.random() < 0.03:
        body = b"LYRICSBEGIX" + body[11:]
    size = b"%06d" % len(body)
    r = rng.random()
    if r < 0.04:
        size = b"000000"
    elif r < 0.06:
        size = b"      "
    elif r < 0.08:
        size = b"$%05X" % len(body)
    elif r < 0.09:
        size = b"-00001"
    elif r < 0.12:
        size = b"%06d" % max(0, len(body) + rng.choice([-5, -1, 1, 3, 20]))
    elif r < 0.13:
        size = b"999999"
    elif r < 0.14:
        size = b"%06d" % (len(body) + 15)
    tail = b"LYRICS200" if rng.random() < 0.95 else rng.choice([b"LYRICS100", b"lyrics200"])
    return body + size + tail


def v1_field(rng, width):
    n = rng.choice([0, 3, 10, 29, 30, 30, 30])
    t = ru_bytes(rng, min(n, width))
    filler = b"\0" if rng.random() < 0.7 else b" "
    return (t + filler * width)[:width]


def make_id3v1(rng):
    tag = b"TAG" if rng.random() < 0.95 else rng.choice([b"tag", b"TAg", b"TA"])
    tag = (tag + b"G")[:3]
    rec = bytearray(tag + v1_field(rng, 30) + v1_field(rng, 30) + v1_field(rng, 30))
    rec += rng.choice([b"2004", b"19\x00\x00", b"    ", b"\xc3\xee\xe4 ", b"\0\0\0\0", b"1 9 "])
    rec += v1_field(rng, 30)
    b125, b126 = rng.choice([(0, 7), (0, 0), (32, 65), (32, 0), (32, 32), (0, 255),
                             (None, None), (None, None), (rng.randrange(256), rng.randrange(256))])
    if b125 is not None:
        rec[125], rec[126] = b125, b126
    rec.append(rng.choice([255, 0, 12, 17, rng.randrange(256)]))
    assert len(rec) == 128
    return bytes(rec)


def make_audio(rng):
    n = rng.choice([0, 10, 100, 300, 700, 1500])
    if rng.random() < 0.005:
        n = rng.randrange(60000, 140000)
    out = bytearray(rng.randrange(256) for _ in range(n))
    if n >= 2 and rng.random() < 0.5:
        out[0:2] = b"\xff\xfb"
    return bytes(out)


def make_tiny(rng):
    n = rng.choice([0, 1, 5, 9, 10, 11, 15, 20, 100, 127, 128, 129, 142, 143, 144, 150])
    body = bytearray(rng.randrange(256) for _ in range(n))
    r = rng.random()
    if r < 0.4 and n >= 3:
        body[0:3] = b"ID3"
        if n >= 10:
            body[3] = rng.choice([2, 3, 4])
            body[5] = rng.choice([0, 0x10, 0x40])
            body[6:10] = size_bytes(max(0, n - 10 - rng.randrange(3)), 4, True)
    if rng.random() < 0.5 and n >= 128:
        body[n - 128:n - 125] = b"TAG"
    if rng.random() < 0.3 and n >= 15:
        k = n - 15 - (128 if n >= 143 and body[n - 128:n - 125] == b"TAG" else 0)
        if k >= 0:
            body[k:k + 15] = b"000010LYRICS200"
    return bytes(body)


def make_case(rng):
    if rng.random() < 0.06:
        return make_tiny(rng)
    audio = make_audio(rng)
    parts = []
    state = rng.getstate()
    if rng.random() < 0.85:
        parts.append(make_id3v2(rng, len(audio)))
    parts.append(audio)
    has_record = rng.random() < 0.7
    if rng.random() < 0.45:
        parts.append(make_lyrics(rng, has_record))
    if has_record:
        parts.append(make_id3v1(rng))
    data = b"".join(parts)
    if rng.random() < 0.03 and len(data) > 200:
        # a trailer whose size reaches back to a start marker standing earlier in the file
        k = rng.randrange(0, len(data) - 150)
        start = data[:k] + b"LYRICSBEGIN" + lyrics_field(rng) + data[k:]
        end = len(start) - (128 if has_record else 0)
        data = start[:end] + b"%06d" % (end - k) + b"LYRICS200" + start[end:]
    elif rng.random() < 0.06 and data.startswith(b"ID3") and len(parts[0]) > 40:
        # a block whose one field covers everything up to its trailer, starting in the ID3v2
        # tag (mostly its padding) or right where the tag says it ends
        end = len(data) - (128 if has_record else 0)
        declared = model.declared_end(data)
        r = rng.random()
        if r < 0.6:
            k = rng.randrange(max(10, len(parts[0]) - 60), len(parts[0]) - 19)
        elif r < 0.8:
            k = rng.randrange(10, len(parts[0]) - 19)
        else:
            k = declared + rng.choice([-1, 0, 0, 1])
        m = end - k - 19
        if 10 <= k and 0 <= m <= 99999:
            field = rng.choice([b"IMG", b"LYR", b"XYZ", b"ETT"]) + b"%05d" % (
                m + rng.choice([0, 0, 0, 0, -1, 1]))
            data = (data[:k] + b"LYRICSBEGIN" + field + data[k + 19:end] + b"%06d" % (end - k)
                    + b"LYRICS200" + data[end:])
    if data.startswith(b"ID3") and rng.random() < 0.2:
        # rebuild the tag with the padding that makes the new tag fit exactly (or miss by one)
        tag = model.id3v2_transliterated(data)
        if tag is not None and not data[5] & 0x50:
            total = 10 + len(model.id3v2_frames(tag))
            sub = random.Random()
            sub.setstate(state)
            sub.random()
            first = make_id3v2(sub, len(audio), fit=(total, rng.choice([0, 0, -1, -1, -5, 1, 2])))
            data = first + b"".join(parts[1:])
            parts[0] = first
    if data and rng.random() < 0.1:
        # a few bytes changed, dropped or doubled anywhere
        buf = bytearray(data)
        for _ in range(rng.randrange(1, 6)):
            if not buf:
                break
            k = rng.randrange(len(buf))
            r = rng.random()
            if r < 0.6:
                buf[k] = rng.choice([0, 0x20, 0x7F, 0x80, 0xFF, rng.randrange(256), buf[k] ^ 1])
            elif r < 0.8:
                del buf[k]
            else:
                buf.insert(k, buf[k])
        data = bytes(buf)
    if data and rng.random() < 0.08:
        data = data[:len(data) - rng.randrange(1, min(len(data), 300) + 1)]   # cut short
    elif parts and parts[0].startswith(b"ID3") and rng.random() < 0.05:
        # a tag whose declared size is exactly the whole file
        body = len(data) - 10 - (10 if data[5] & 0x10 else 0)
        if body >= 0:
            data = data[:6] + size_bytes(body, 4, True) + data[10:]
    return data


# ---------------------------------------------------------------------------------------------
# Directed cases: one file for each edge the random cases reach only now and then

AUDIO = b"\xff\xfb\x90\x64" + bytes(range(256)) + "Аудио".encode("cp1251")
RU = "Привет, Ёжик! Щука съела ЦЕХ".encode("cp1251")


def f2(ident, body, size=None):
    return ident + size_bytes(len(body) if size is None else size, 3, False) + body


def f3(ident, body, size=None, flags=b"\0\0"):
    return ident + size_bytes(len(body) if size is None else size, 4, False) + flags + body


def f4(ident, body, size=None, flags=b"\0\0", synch=True):
    return ident + size_bytes(len(body) if size is None else size, 4, synch) + flags + body


def id3(version, frames, pad=0, flags=0, size=None, ext=b"", footer=False):
    body = ext + frames + b"\0" * pad
    sz = size_bytes(len(body), 4, True) if size is None else size
    tail = b"3DI" + bytes([version, 0, flags]) + sz if footer else b""
    return b"ID3" + bytes([version, 0, flags]) + sz + body + tail


def v1(title=RU[:30], artist=b"", album=b"", year=b"2004", comment=b"", b125=None, b126=None,
       genre=17, tag=b"TAG"):
    rec = bytearray(tag)
    for text, width in ((title, 30), (artist, 30), (album, 30), (year, 4), (comment, 30)):
        rec += (text + b"\0" * width)[:width]
    if b125 is not None:
        rec[125], rec[126] = b125, b126
    rec.append(genre)
    return bytes(rec)


def lyr(fields, size=None, tail=b"LYRICS200", begin=b"LYRICSBEGIN"):
    body = begin + b"".join(fields)
    return body + (b"%06d" % len(body) if size is None else size) + tail


def lf(ident, data, size=None):
    return ident + (b"%05d" % len(data) if size is None else size) + data


def u16(text, big=False, bom=True):
    b = text.encode("utf-16-be" if big else "utf-16-le", "surrogatepass")
    return ((b"\xfe\xff" if big else b"\xff\xfe") if bom else b"") + b


def directed_cases():
    ru = RU
    ruu = "Привет, Ёжик"
    c = []
    add = lambda name, data: c.append((name, data))
    # ID3v2 headers
    add("v3 title in place", id3(3, f3(b"TIT2", b"\0" + ru), pad=100) + AUDIO)
    add("v3 no padding, does not fit", id3(3, f3(b"TIT2", b"\0" + ru)) + AUDIO)
    add("v2 frames", id3(2, f2(b"TT2", b"\0" + ru) + f2(b"TP1", b"\1" + u16(ruu)) +
                     f2(b"TRK", b"\0003/12") + f2(b"TCO", b"\0(17)Rock") + f2(b"TOR", b"\0001999x") +
                     f2(b"COM", b"\0eng\0" + ru) + f2(b"WXX", b"\0\0http://x"), pad=50) + AUDIO)
    add("v2 with flag 0x40 walks from byte 10",
        id3(2, f2(b"TT2", b"\0" + ru), pad=50, flags=0x40) + AUDIO)
    add("v4 synchsafe frame of 300 bytes then title",
        id3(4, f4(b"TXXX", b"\0" + b"x" * 299) + f4(b"TIT2", b"\0" + ru), pad=20) + AUDIO)
    add("v4 plain size 300 read as synchsafe",
        id3(4, f4(b"TXXX", b"\0" + b"x" * 299, synch=False) + f4(b"TIT2", b"\0" + ru), pad=20)
        + AUDIO)
    add("v3 extended header", id3(3, f3(b"TIT2", b"\0" + ru), pad=30, flags=0x40,
                                  ext=b"\0\0\0\x06" + b"\0" * 6) + AUDIO)
    add("v3 extended header size past the tag", id3(3, f3(b"TIT2", b"\0" + ru), pad=30, flags=0x40,
                                                    ext=b"\0\0\x10\x00" + b"\0" * 6) + AUDIO)
    add("v4 extended header", id3(4, f4(b"TIT2", b"\0" + ru), pad=30, flags=0x40,
                                  ext=b"\0\0\0\x06\x01\x00") + AUDIO)
    add("v4 extended header size with top bit set",
        id3(4, f4(b"TIT2", b"\0" + ru), pad=200, flags=0x40, ext=b"\0\0\0\x86\x01\x00") + AUDIO)
    add("v4 extended header size 0", id3(4, f4(b"TIT2", b"\0" + ru), pad=30, flags=0x40,
                                         ext=b"\0\0\0\0\x01\x00") + AUDIO)
    add("v3 extended header cut by the end of the file", b"ID3\x03\x00\x40\x00\x00\x00\x02\x00\x00")
    add("footer tag in place", id3(4, f4(b"TIT2", b"\0" + ru), pad=60, flags=0x10, footer=True)
        + AUDIO)
    add("size bytes with top bit set", id3(3, f3(b"TIT2", b"\0" + ru), pad=200,
                                            size=b"\0\0\x01\x80") + AUDIO)
    add("version 5", id3(5, f3(b"TIT2", b"\0" + ru), pad=10) + AUDIO)
    add("version 0", id3(0, f3(b"TIT2", b"\0" + ru), pad=10) + AUDIO)
    add("tag past the file", id3(3, f3(b"TIT2", b"\0" + ru), size=b"\0\0\x7f\x7f") + AUDIO)
    add("old tag of 5000 bytes", id3(3, f3(b"TIT2", b"\0" + ru), pad=4900) + AUDIO)
    add("old tag of exactly 4096 bytes", id3(3, f3(b"TIT2", b"\0abc"), pad=4096 - 10 - 15) + AUDIO)
    add("all fields empty", id3(3, b"", pad=40) + AUDIO)
    add("only a header of 10 bytes", id3(3, b""))
    add("file is only a tag", id3(3, f3(b"TIT2", b"\0" + ru)))
    add("tag declared as the whole file with a record inside",
        id3(3, f3(b"TIT2", b"\0" + ru), pad=300 - 128) + v1())
    hdr_cut = id3(3, f3(b"TIT2", b"\0" + ru) + b"TPE1\0\0")
    add("frame header cut by the end of the file", hdr_cut)
    for cut in (1, 4, 5, 8, 9):
        # a later title frame whose header the end of the file cuts must not empty the title
        later = (b"TIT2" + b"\0\0\0\x05\0\0")[:cut]
        add("title frame header cut after %d bytes" % cut,
            id3(3, f3(b"TIT2", b"\0" + ru) + later))
        add("v2 title frame header cut after %d bytes" % min(cut, 5),
            id3(2, f2(b"TT2", b"\0" + ru) + (b"TT2\0\0\x05")[:min(cut, 5)]))
    add("frame content cut by the end of the file", id3(3, f3(b"TIT2", b"\0" + ru, size=200),
                                                         size=size_bytes(len(ru) + 11, 4, True)))
    add("frame reaching past the tag into the audio",
        id3(3, f3(b"TIT2", b"\0" + ru, size=60), size=size_bytes(20, 4, True)) + AUDIO)
    add("frame size FF FF FF F6", id3(3, f3(b"TIT2", b"\0" + ru, size=0xFFFFFFF6), pad=20) + AUDIO)
    add("frame of size 0 then TIT1", id3(3, f3(b"TIT2", b"") + f3(b"TIT1", b"\0" + ru), pad=20)
        + AUDIO)
    add("two TIT2, the later empty", id3(3, f3(b"TIT2", b"\0" + ru) + f3(b"TIT2", b"\0") +
                                       f3(b"TIT1", b"\0Fallback"), pad=20) + AUDIO)
    add("v3 frame flag 0x80 on plain text", id3(3, f3(b"TIT2", b"\0" + ru, flags=b"\0\x80"), pad=20)
        + AUDIO)
    add("v4 frame flag 0x08 on plain text", id3(4, f4(b"TIT2", b"\0" + ru, flags=b"\0\x08"), pad=20)
        + AUDIO)
    add("lower-case frame ends the walk", id3(3, f3(b"tit2", b"\0x") + f3(b"TIT2", b"\0" + ru),
                                               pad=20) + AUDIO)
    add("700-byte title", id3(3, f3(b"TIT2", b"\0" + (ru * 30)[:700]) + f3(b"TPE1", b"\0" + ru),
                              pad=20) + AUDIO)
    add("encoding 3 after encoding 0", id3(3, f3(b"TIT2", b"\0" + ru) +
                                          f3(b"TIT2", b"\3" + "Ёлка".encode()), pad=20) + AUDIO)
    add("invalid encoding after encoding 0", id3(3, f3(b"TIT2", b"\0" + ru) +
                                                f3(b"TIT2", b"\x04" + ru), pad=20) + AUDIO)
    # text decoding
    for name, body in (
            ("utf16 le bom", b"\1" + u16(ruu)),
            ("utf16 be bom", b"\1" + u16(ruu, big=True)),
            ("utf16 no bom", b"\1" + u16(ruu, bom=False)),
            ("utf16 be without bom", b"\1" + u16("Hi " + ruu, big=True, bom=False)),
            ("utf16 surrogate pair", b"\1" + u16("a\U0001F600b")),
            ("utf16 U+0098, U+00FF, U+04FF, U+FFFE", b"\1" + u16("a\u0098b\u00ffc\u04ffd\ufffee")),
            ("utf16 unit 0 inside", b"\1" + u16("ab\u0000cd")),
            ("utf16 odd length", b"\1" + u16("abc") + b"\x41"),
            ("utf16 bom only", b"\1\xff\xfe"),
            ("encoding 2", b"\2" + u16(ruu, big=True, bom=False)),
            ("encoding 2 with FE FF", b"\2" + u16(ruu, big=True)),
            ("encoding 2 with FF FE", b"\2" + u16(ruu)),
            ("utf8", b"\3" + ruu.encode()),
            ("utf8 with bom", b"\3\xef\xbb\xbf" + ruu.encode()),
            ("utf8 outside the BMP", b"\3a\xf0\x9f\x98\x80b"),
            ("utf8 ill-formed", b"\3a\xe2\x82b\xff\xc0\xafc\xed\xa0\x80d\xf4\x90\x80\x80e\xe0\x80"),
            ("utf8 zero ends it", b"\3ab\0cd"),
            ("utf8 cut by the slot", b"\3" + "ж".encode() * 249 + "ж".encode()),
            ("utf16 cut by the slot", b"\1" + u16("ж" * 300)),
            ("single byte with inner zeros and controls", b"\0 \tab\0\0cd\x01 \0\0"),
    ):
        add("TIT2 " + name, id3(3, f3(b"TIT2", body), pad=40) + AUDIO)
        add("TPE1 v4 " + name, id3(4, f4(b"TPE1", body), pad=40) + AUDIO)
    for t in TRACKS + [b"$100000000", b"$0000000001", b"1/2/3", b"-0x1F", b"-2147483649",
                       b"00000000002147483647", b"+-5", b"$-1", b"0x10000", b"-$FFFF"]:
        add("TRCK %r" % t, id3(3, f3(b"TRCK", b"\0" + t), pad=40) + AUDIO)
    for g in GENRES:
        add("TCON %r" % g, id3(3, f3(b"TCON", b"\0" + g), pad=40) + AUDIO)
    for y in YEARS + [b"2 0 0 4"]:
        add("TDRC %r" % y, id3(4, f4(b"TDRC", b"\0" + y), pad=40) + AUDIO)
    for name, body in (
            ("COMM plain", b"\0eng\0Hi " + ru),
            ("COMM description", b"\0engdesc\0" + ru),
            ("COMM no separator", b"\0eng" + ru),
            ("COMM utf16 empty description with bom", b"\1eng\xff\xfe\0\0" + u16(ruu)),
            ("COMM utf16 empty description", b"\1eng\0\0" + u16(ruu)),
            ("COMM utf16 description ending in A", b"\1eng" + u16("A") + b"\0\0" + u16(ruu)),
            ("COMM utf16 be description", b"\1eng" + u16("Ad", big=True) + b"\0\0" + u16(ruu)),
            ("COMM utf16 text without bom", b"\1eng" + u16("A") + b"\0\0" + u16(ruu, bom=False)),
            ("COMM utf16 text big-endian", b"\1eng" + u16("A") + b"\0\0" + u16(ruu, big=True)),
            ("COMM utf16 no separator", b"\1eng" + u16("A\u0100", bom=False)),
            ("COMM encoding 2", b"\2eng" + u16("A", big=True, bom=False) + b"\0\0" +
             u16(ruu, big=True, bom=False)),
            ("COMM utf8", b"\3engdesc\0" + ruu.encode()),
            ("COMM only language", b"\0en"),
            ("COMM no separator within the 500-byte slot", b"\0eng" + (ru * 30)[:600]),
            ("COMM utf16 no separator within the slot", b"\1eng" + u16(ruu * 30)),
            ("COMM utf16 zeros only at odd offsets", b"\1eng" + u16("A\u0100\u0200" * 100)),
            ("COMM utf8 no separator within the slot", b"\3eng" + (ruu * 30).encode()),
    ):
        add(name, id3(3, f3(b"COMM", body), pad=40) + AUDIO)
        add(name.replace("COMM", "WXXX"), id3(3, f3(b"WXXX", body[:1] + body[4:]), pad=40)
            + AUDIO)
    add("all twelve written frames", id3(3, b"".join(
        f3(i, b"\0" + (b"eng\0" if i == b"COMM" else b"\0" if i == b"WXXX" else b"") + ru)
        for i in model.FRAME_IDS), pad=10) + AUDIO)
    add("new tag over 4096 bytes", id3(3, b"".join(
        f3(i, b"\0" + (b"eng\0" if i == b"COMM" else b"") + (ru * 20)[:499])
        for i in (b"TIT2", b"TPE1", b"TALB", b"COMM", b"TCOM", b"TENC", b"TCOP", b"TLAN")))
        + AUDIO)
    # short files
    for n in (0, 1, 9, 10, 11, 127, 128, 129, 142, 143, 144):
        add("%d zero bytes" % n, bytes(n))
    add("9 bytes starting ID3", b"ID3\x03\0\0\0\0\0")
    add("128-byte record", v1())
    add("129 bytes: one byte and a record", b"x" + v1())
    add("142 bytes with a trailer-like block", b"000010LYRICS200"[1:] + v1())
    add("143 bytes with a trailer and no block", b"000010LYRICS200" + v1())
    add("block of a 128-byte file without record", lyr([lf(b"LYR", ru)])[:128].ljust(128, b"x"))
    # ID3v1 record
    for b125, b126 in ((0, 7), (0, 0), (32, 65), (32, 0), (32, 32), (0, 255), (7, 0), (65, 32)):
        add("record bytes 125/126 = %d/%d" % (b125, b126),
            AUDIO + v1(comment=ru[:30], b125=b125, b126=b126))
    add("record without track and a long comment", AUDIO + v1(comment=b"x" * 30))
    add("title with an inner zero byte", AUDIO + v1(title=b"\xc0\xc1\xc2\0\xc3\xc4\xc5"))
    add("title of 30 Russian letters", AUDIO + v1(title=bytes(range(0xE0, 0xFE))))
    add("title ending in spaces", AUDIO + v1(title=b"\xc0\xc1 \t\x01" + b" " * 25))
    add("lower-case tag", AUDIO + v1(tag=b"tag"))
    add("record with ID3v2", id3(3, f3(b"TIT2", b"\0" + ru), pad=20) + AUDIO + v1())
    add("record with rebuilt ID3v2", id3(3, f3(b"TIT2", b"\0" + ru)) + AUDIO + v1())
    # Lyrics3 v2
    rec = v1(title=b"\xd8\xee\xf0\xf2", comment=b"comment")
    ett40 = (ru * 2)[:40]
    blocks = {
        "block without record": (lyr([lf(b"IND", b"10"), lf(b"LYR", ru)]), b""),
        "block before record": (lyr([lf(b"IND", b"10"), lf(b"LYR", ru), lf(b"AUT", ru)]), rec),
        "IND and ETT of 40": (lyr([lf(b"IND", b"00"), lf(b"ETT", ett40)]), rec),
        "IND, LYR, ETT of 40": (lyr([lf(b"IND", b"10"), lf(b"LYR", ru), lf(b"ETT", ett40)]), rec),
        "IMG alone": (lyr([lf(b"IND", b"00"), lf(b"IMG", b"pic.jpg||00:00:00")]), rec),
        "IMG of spaces and ETT": (lyr([lf(b"IMG", b"   "), lf(b"ETT", ett40)]), rec),
        "IMG and INF of 50": (lyr([lf(b"IMG", b"x.jpg"), lf(b"INF", (ru * 2)[:50])]), rec),
        "INF of 20": (lyr([lf(b"IND", b"00"), lf(b"INF", ru[:20])]), rec),
        "only IND": (lyr([lf(b"IND", b"00")]), rec),
        "no fields": (lyr([]), rec),
        "CR and LF in lyrics": (lyr([lf(b"LYR", b" \r\nA\rB\r\nC\nD\r\n\nE\r\r\n\r ")]), rec),
        "lower-case lyr ends the loop": (lyr([lf(b"lyr", ru), lf(b"AUT", ru)]), rec),
        "unknown id ends after its data": (lyr([lf(b"AUT", ru), lf(b"XYZ", ru), lf(b"LYR", ru)]), rec),
        "size 00000": (lyr([lf(b"LYR", ru), lf(b"LYR", b"", size=b"00000"), lf(b"AUT", b"a")]), rec),
        "size of spaces": (lyr([lf(b"AUT", ru), lf(b"LYR", ru, size=b"     ")]), rec),
        "size $0010": (lyr([lf(b"AUT", ru[:16], size=b"$0010"), lf(b"LYR", ru)]), rec),
        "size with a zero byte": (lyr([lf(b"AUT", ru[:12], size=b"12\0xx"), lf(b"LYR", ru)]), rec),
        "size -0001": (lyr([lf(b"AUT", ru), lf(b"LYR", ru, size=b"-0001")]), rec),
        "size +0012 and spaces": (lyr([lf(b"AUT", ru[:12], size=b"+0012"),
                                       lf(b"LYR", ru[:12], size=b"  012")]), rec),
        "field past the end": (lyr([lf(b"AUT", ru), lf(b"LYR", ru, size=b"99999")]), rec),
        "field past the end, no record": (lyr([lf(b"AUT", ru), lf(b"LYR", ru, size=b"99999")]), b""),
        "trailer 000000": (lyr([lf(b"LYR", ru)], size=b"000000"), rec),
        "trailer of spaces": (lyr([lf(b"LYR", ru)], size=b"      "), rec),
        "trailer hex": (lyr([lf(b"LYR", ru)], size=b"$%05X" % (11 + 8 + len(ru))), rec),
        "trailer negative": (lyr([lf(b"LYR", ru)], size=b"-00001"), rec),
        "trailer too large": (lyr([lf(b"LYR", ru)], size=b"999999"), rec),
        "trailer off by one": (lyr([lf(b"LYR", ru)], size=b"%06d" % (11 + 8 + len(ru) - 1)), rec),
        "LYRICS100": (lyr([lf(b"LYR", ru)], tail=b"LYRICS100"), rec),
        "bad begin": (lyr([lf(b"LYR", ru)], begin=b"LYRICSBEGIX"), rec),
        "long extended fields": (lyr([lf(b"EAL", (ru * 3)[:70]), lf(b"EAR", (ru * 3)[:31]),
                                      lf(b"ETT", (ru * 5)[:120]), lf(b"INF", (ru * 3)[:80])]), rec),
        "ETT that outgrows five digits": (lyr([lf(b"ETT", b"\xf9" * 34000)]), rec),
    }
    for name, (block, record) in blocks.items():
        add("Lyrics3 " + name, AUDIO + block + record)
    add("Lyrics3 field header cut 3 bytes before the end",
        AUDIO + lyr([lf(b"AUT", ru, size=b"%05d" % (len(ru) + 15 + 128 - 3))]) + rec)
    add("Lyrics3 record-only title that outgrows 30", AUDIO + v1(title=bytes(range(0xE0, 0xFE))))
    return c + tagger_cases()



def utag(version, frames, pad=0, flags=0x80, ext=b"", size=None):
    """A version 2 or 3 tag with its whole body (extended header and frames) unsynchronised."""
    body = unsynchronise(ext + frames) + b"\0" * pad
    sz = size_bytes(len(body), 4, True) if size is None else size
    return b"ID3" + bytes([version, 0, flags]) + sz + body


def fx(ident, stored, f9, synch=False):
    """A version 3 (or, synch=True, version 4) frame with format flags in byte 9."""
    return ident + size_bytes(len(stored), 4, synch) + bytes([0, f9]) + stored


def tagger_cases():
    """Files shaped like real taggers' tags: unsynchronisation, frame format flags, several
    comments, links, genres, hostile sizes and Lyrics3 blocks where they cannot be."""
    ru = RU
    ya = "Маяк у моря, заря".encode("cp1251")       # "я" is FF: FF Ex needs a stuffing zero
    yau = "Маяк у моря, заря"
    c = []
    add = lambda name, data: c.append((name, data))
    rec = v1(title=ya[:30])

    # unsynchronisation: the whole body in versions 2 and 3
    eleven3 = (f3(b"TIT2", b"\0" + ya) + f3(b"TPE1", b"\1" + u16(yau)) + f3(b"TALB", b"\0" + ya)
               + f3(b"TRCK", b"\0003") + f3(b"TYER", b"\0002004") + f3(b"TCON", b"\0(17)")
               + f3(b"COMM", b"\1eng\xff\xfe\0\0" + u16(yau)) + f3(b"TCOM", b"\0" + ya)
               + f3(b"TENC", b"\1" + u16(yau, big=True)) + f3(b"TCOP", b"\3" + yau.encode())
               + f3(b"WXXX", b"\1" + u16("Ссылка") + b"\0\0http://x.ru/\xff"))
    add("v2.3 unsynchronised, eleven frames", utag(3, eleven3, pad=60) + AUDIO + rec)
    add("v2.3 unsynchronised, no padding, last byte FF", utag(3, f3(b"TIT2", b"\0" + ya)
                                                              + f3(b"TPE1", b"\0\xff")) + AUDIO)
    eleven2 = (f2(b"TT2", b"\0" + ya) + f2(b"TP1", b"\1" + u16(yau)) + f2(b"TAL", b"\0" + ya)
               + f2(b"COM", b"\0eng\0" + ya) + f2(b"TCO", b"\1" + u16("Шансон"))
               + f2(b"WXX", b"\1\xff\xfe\0\0http://y/"))
    add("v2.2 unsynchronised", utag(2, eleven2, pad=30) + AUDIO)
    add("v2.3 unsynchronised with an extended header",
        utag(3, f3(b"TIT2", b"\0" + ya), pad=40, flags=0xC0,
             ext=b"\0\0\0\x06" + b"\0\0" + b"\0\0\xff\xf0") + AUDIO)
    add("v2.3 unsynchronised, frame running past the body",
        utag(3, f3(b"TIT2", b"\0" + ya) + f3(b"TPE1", b"\0" + ya, size=400), pad=10) + AUDIO)
    add("v2.3 unsynchronised, declared size ends inside a frame",
        utag(3, f3(b"TIT2", b"\0" + ya) + f3(b"TPE1", b"\0" + ya), pad=10,
             size=size_bytes(20, 4, True)) + AUDIO)
    add("v2.3 flag without stuffing, FF 00 inside a frame",
        id3(3, f3(b"TIT2", b"\0" + ya + b"\0") + f3(b"TPE1", b"\0" + ya), pad=30, flags=0x80)
        + AUDIO)
    add("v2.3 every FF stuffed", id3(3, (f3(b"TIT2", b"\0\xff\x41\xff\xe0") + f3(b"TPE1", b"\0A"))
                                     .replace(b"\xff", b"\xff\0"), pad=30, flags=0x80) + AUDIO)
    add("v2.3 stuffed without the flag", id3(3, unsynchronise(f3(b"TIT2", b"\0" + ya)), pad=30)
        + AUDIO)
    # version 4: per frame, by the header flag or the frame's own flag 0x02
    frames4 = [(b"TIT2", b"\0" + ya), (b"TPE1", b"\1" + u16(yau)), (b"TALB", b"\0" + ya + b"\xff"),
               (b"COMM", b"\0eng\0" + ya)]
    for name, tag_flags, f9s in (("header flag", 0x80, (0, 0, 0, 0)),
                                 ("frame flags", 0, (2, 2, 2, 2)),
                                 ("both", 0x80, (2, 2, 2, 2)),
                                 ("frame flag on some", 0, (2, 0, 2, 0))):
        frames = b"".join(fx(i, unsynchronise(b) if tag_flags or f9 else b, f9, True)
                          for (i, b), f9 in zip(frames4, f9s))
        add("v2.4 unsynchronised, " + name, id3(4, frames, pad=30, flags=tag_flags) + AUDIO)
    add("v2.4 stuffed without a flag (Maya\\0k)",
        id3(4, fx(b"TIT2", unsynchronise(b"\0" + ya), 0, True), pad=30) + AUDIO)
    add("v2.4 plain size over an unsynchronised frame",
        id3(4, fx(b"TIT2", unsynchronise(b"\0" + ya * 8), 2) + fx(b"TPE1", b"\0A", 0),
            pad=30) + AUDIO)

    # frame format flags, version 3 (id3lib): size, method, group, then the content
    def z(text, level=9):
        return zlib.compress(text, level)
    for seed in range(100):
        # 900 letters whose zlib data holds an FF that unsynchronisation must stuff
        letters = random.Random(seed)
        big = bytes(letters.choice(RU_LOWER + RU_UPPER) for _ in range(900))
        zbig = z(b"\0" + big)
        if unsynchronise(zbig) != zbig:
            break
    for name, f9, stored, tail in (
            ("compressed title", 0x80, b"\0\0\0\x30" + z(b"\0" + ru), b""),
            ("compressed title and grouping", 0xA0, b"\0\0\0\x30G" + z(b"\0" + ru), b""),
            ("grouped title", 0x20, b"G\0" + ru, b""),
            ("compressed UTF-16 comment", 0x80, None, b""),
            ("encrypted title", 0x40, b"\x81\0" + ru, rec),
            ("encrypted and compressed title", 0xC0, b"\0\0\0\x30\x81" + z(b"\0" + ru), rec),
            ("encrypted title of size 0", 0x40, b"", rec),
            ("compression flag on plain text", 0x80, b"\0" + ru, rec),
            ("compressed data cut before 500 bytes", 0x80, b"\0\0\x03\x85" + zbig[:60], rec),
            ("compressed data cut after 500 bytes", 0x80, b"\0\0\x03\x85" + zbig[:-40], rec),
            ("compressed data with a bad check value", 0x80,
             b"\0\0\0\x30" + z(b"\0" + ru)[:-1] + b"\x00", rec),
            ("compressed data and junk after it", 0x80, b"\0\0\0\x30" + z(b"\0" + ru) + b"junk",
             b""),
            ("compressed empty text", 0x80, b"\0\0\0\0" + z(b""), b""),
            ("compressed frame of only its size bytes", 0x80, b"\0\0\0\x10", rec),
            ("compressed frame shorter than its size bytes", 0x80, b"\0\0", rec),
            ("grouped frame shorter than its group byte", 0x20, b"", b""),
            ("compressed text that does not start with an encoding byte", 0x80,
             b"\0\0\0\x30" + z(b"\x07" + ru), b""),
    ):
        ident = b"TIT2"
        if stored is None:
            ident, stored = b"COMM", b"\0\0\0\x30" + z(b"\1eng\0\0" + u16(yau))
        add("v2.3 " + name, id3(3, f3(b"TPE1", b"\0" + ya) + fx(ident, stored, f9)
                                + f3(b"TIT1", b"\0Fallback"), pad=30) + AUDIO + tail)
    for ident in (b"APIC", b"TXXX", b"PRIV"):
        add("v2.3 encrypted and broken compressed %s skipped" % ident.decode(),
            id3(3, fx(ident, b"\x81junk", 0x40) + fx(ident, b"\0\0\0\x09junk", 0x80)
                + f3(b"TIT2", b"\0" + ru), pad=30) + AUDIO)
    add("v2.3 compressed title in an unsynchronised tag",
        utag(3, fx(b"TIT2", b"\0\0\x03\x85" + zbig, 0x80) + f3(b"TPE1", b"\0" + ya), pad=20)
        + AUDIO)
    # version 4 (libid3tag): group, method, data length, then the content
    dli = size_bytes(1 + len(ru), 4, True)
    for name, f9, stored, tail in (
            ("data length indicator", 0x01, dli + b"\0" + ru, b""),
            ("compressed with a data length indicator", 0x09, dli + z(b"\0" + ru), b""),
            ("compressed without a data length indicator", 0x08, z(b"\0" + ru), b""),
            ("compressed, unsynchronised, with a data length indicator", 0x0B,
             b"\0\0\x07\x05" + unsynchronise(zbig), b""),
            ("grouped with a data length indicator", 0x41, b"\xff" + dli + b"\0" + ru, b""),
            ("grouped, unsynchronised: the added bytes are not", 0x43,
             b"\xff" + dli + unsynchronise(b"\0" + ya), b""),
            ("encrypted", 0x04, b"\x81\0" + ru, rec),
            ("grouped and encrypted", 0x44, b"G\x81\0" + ru, rec),
            ("flag 0x80 drops an encrypted frame", 0x84, b"\x81\0" + ru, b""),
            ("compression flag on plain text", 0x08, b"\0" + ru, rec),
            ("compressed data cut before 500 bytes", 0x09, b"\0\0\x07\x05" + zbig[:70], rec),
            ("compressed to nothing", 0x08, z(b""), b""),
            ("shorter than its added bytes", 0x41, b"G\0\0", b""),
            ("compressed with stuffing but no flag for it", 0x08, unsynchronise(zbig), rec),
    ):
        add("v2.4 " + name, id3(4, f4(b"TPE1", b"\0" + ya) + fx(b"TIT2", stored, f9, True)
                                + f4(b"TIT1", b"\0Fallback"), pad=30) + AUDIO + tail)
    add("v2.4 header unsynchronisation and a compressed frame",
        id3(4, fx(b"TIT2", b"\0\0\x07\x05" + unsynchronise(zbig), 0x09, True), pad=20, flags=0x80)
        + AUDIO)

    # comments: the first with an empty description, else the first not "iTun...", else none
    def cm(enc, desc, text, lang=b"eng"):
        return f3(b"COMM", bytes([enc]) + lang + desc + text)
    itun = cm(0, b"iTunNORM\0", b" 0000044E 00000390 00002B6D")
    itun16 = cm(1, u16("iTunSMPB") + b"\0\0", u16(" 00000000 00000210"))
    for name, frames in (
            ("iTunNORM before the user's comment", [itun, cm(0, b"\0", ru)]),
            ("user's comment before iTunNORM", [cm(0, b"\0", ru), itun]),
            ("described comment, then an empty description", [cm(0, b"desc\0", b"First"),
                                                              itun, cm(0, b"\0", ru)]),
            ("only players' numbers", [itun, itun16]),
            ("UTF-16 numbers, then a bare byte-order mark description",
             [itun16, cm(1, b"\xff\xfe\0\0", u16(yau))]),
            ("UTF-8 byte-order mark before iTun", [cm(3, b"\xef\xbb\xbfiTunNORM\0", b"1"),
                                                   cm(3, "Коммент\0".encode(), yau.encode())]),
            ("lower-case itunes is the user's", [itun, cm(0, b"itunes\0", ru), itun16]),
            ("big-endian UTF-16 descriptions", [cm(2, u16("iTunNORM", True, False) + b"\0\0",
                                                   b"\0 1"),
                                                cm(2, u16("Мой", True, False) + b"\0\0",
                                                   u16(yau, True, False))]),
            ("invalid encoding with an empty description",
             [cm(4, b"\0", b"Bad"), itun, cm(0, b"x\0", ru)]),
            ("no separator, then iTun", [cm(0, b"", (ru * 30)[:600]), itun]),
    ):
        add("COMM " + name, id3(3, b"".join(frames), pad=40) + AUDIO)
        add("v2.4 COMM " + name, id3(4, b"".join(
            fr[:4] + size_bytes(len(fr) - 10, 4, True) + fr[8:] for fr in frames), pad=40)
            + AUDIO)
    add("v2.2 COM frames", id3(2, f2(b"COM", b"\0engiTunNORM\0 1") + f2(b"COM", b"\0engx\0" + ru)
                               + f2(b"COM", b"\0eng\0" + ya), pad=40) + AUDIO)

    # links: single bytes after a description in any encoding
    for name, body in (
            ("latin-1 description", b"\0" + "Ссылка".encode("cp1251") + b"\0http://x.ru/"),
            ("UTF-16 description (eyeD3)", b"\1" + u16("Ссылка на сайт") + b"\0\0http://x.ru/a"),
            ("UTF-16 big-endian description", b"\1" + u16("Ссылка", True) + b"\0\0 http://x/ "),
            ("UTF-16 without byte-order mark", b"\1" + u16("Сайт", bom=False) + b"\0\0http://x/"),
            ("encoding 2", b"\2" + u16("Сайт", True, False) + b"\0\0http://x/"),
            ("UTF-8", b"\3" + "Сайт".encode() + b"\0http://x/"),
            ("UTF-16 empty description", b"\1\0\0http://x/"),
            ("UTF-16 description with a zero at an odd offset", b"\1A\0\0\0http://x/"),
            ("UTF-16 link (wrongly)", b"\1\xff\xfe\0\0" + u16("http://x/")),
            ("code page link", b"\0\0http://\xef\xf3\xf2\xfc.\xf0\xf4/\xff\xe0"),
            ("no separator in the slot", b"\0" + (ru * 30)[:600]),
            ("UTF-16 no separator in the slot", b"\1" + u16("Ж" * 300)),
    ):
        add("WXXX " + name, id3(3, f3(b"WXXX", body) + f3(b"TIT2", b"\0" + ru), pad=40) + AUDIO)
    add("v2.2 WXX UTF-16", id3(2, f2(b"WXX", b"\1" + u16("Ссылка") + b"\0\0http://x/"), pad=40)
        + AUDIO)

    # genres: kept whole when the cut leaves nothing, transliterated, not trimmed
    for g in ("(17)", "Rock (live)", "(17) ", "(17)Шансон", "Шансон", "(17) Рок", "Рок (живой)",
              "(Ж)"):
        add("TCON UTF-16 %r" % g, id3(3, f3(b"TCON", b"\1" + u16(g)), pad=40) + AUDIO)
        add("TCON v2.4 UTF-8 %r" % g, id3(4, f4(b"TCON", b"\3" + g.encode()), pad=40) + AUDIO)

    # hostile sizes: top bits in the header's size bytes
    tag352 = f3(b"TIT2", b"\0" + ru) + b"\0" * (352 - 10 - 11 - len(ru))
    long_audio = (AUDIO * 80)[:20000]
    for sz in (b"\0\0\x82\x60", b"\0\0\x80\0", b"\x80\0\0\0", b"\xff\xff\xff\xff", b"\0\0\0\x80"):
        add("size bytes %s over a 352-byte tag" % sz.hex(),
            b"ID3\3\0\0" + sz + tag352 + long_audio + rec)
    add("size bytes with a top bit and version 5", b"ID3\5\0\0\0\0\x82\x60" + tag352 + AUDIO + rec)
    add("size bytes with a top bit and a Lyrics3 block",
        b"ID3\3\0\0\0\0\x82\x60" + tag352 + AUDIO + lyr([lf(b"LYR", ru)]) + rec)

    # Lyrics3 blocks that are not the file's own
    def reaching(tag_version, size=None, extra=b""):
        """A title frame holding "LYRICSBEGIN" and a field over everything up to a trailer."""
        audio = (AUDIO * 120)[:30000]
        head = b"ID3" + bytes([tag_version]) + b"\0\0"
        frame = f3(b"TIT2", b"\0LYRICSBEGINIMG%05d" % (30 + len(audio) + len(extra)))
        body = frame + b"\0" * 30
        start = 10 + 10 + 1
        tag_ = head + (size_bytes(len(body), 4, True) if size is None else size) + body
        data = tag_ + audio + extra
        return data + b"%06d" % (len(data) - start) + b"LYRICS200" + rec
    add("Lyrics3 start inside a v2.3 tag", reaching(3))
    add("Lyrics3 start inside a tag of version 5", reaching(5))
    add("Lyrics3 start inside a tag with invalid size bytes", reaching(3, b"\0\0\0\xc9"))
    add("Lyrics3 start inside a tag past the file", reaching(5, b"\0\x7f\0\0"))
    block = lyr([lf(b"IND", b"10"), lf(b"LYR", ru), lf(b"ETT", (ru * 2)[:40])])
    t5 = id3(5, f3(b"TIT2", b"\0" + ru), pad=20)
    add("Lyrics3 right at the declared end", t5 + block + rec)
    add("Lyrics3 one byte before the declared end", t5[:6] + size_bytes(len(t5) - 9, 4, True)
        + t5[10:] + block + rec)
    add("Lyrics3 right at the declared end of a tag with a footer",
        id3(4, f4(b"TIT2", b"\0" + ru), pad=20, flags=0x10, footer=True) + block + rec)
    add("Lyrics3 after a tag declared past the file",
        id3(3, f3(b"TIT2", b"\0" + ru), size=b"\0\x7f\0\0") + block + rec)
    for name, fields in (
            ("last field one byte short",
             [lf(b"LYR", ru), lf(b"AUT", ru, size=b"%05d" % (len(ru) + 1))]),
            ("last field one byte long",
             [lf(b"LYR", ru), lf(b"AUT", ru, size=b"%05d" % (len(ru) - 1))]),
            ("bytes after the last field", [lf(b"LYR", ru), b"xyz"]),
            ("field header cut by the trailer", [lf(b"LYR", ru), b"AUT00"]),
            ("size that is no number", [lf(b"LYR", ru, size=b"0001x"), lf(b"AUT", ru)]),
            ("negative size", [lf(b"LYR", ru, size=b"-0001"), lf(b"AUT", ru)]),
            ("unknown identifier that lands", [lf(b"IND", b"10"), lf(b"XYZ", ru), lf(b"LYR", ru)]),
            ("hex size that lands", [lf(b"LYR", ru[:16], size=b"$0010"), lf(b"AUT", ru)]),
            ("empty block", []),
    ):
        add("Lyrics3 " + name, AUDIO + lyr(fields) + rec)
        add("Lyrics3 without record " + name, AUDIO + lyr(fields))
    return c


# ---------------------------------------------------------------------------------------------
# Running and comparing

def case_rng(seed, index):
    return random.Random("kavrena:%d:%d" % (seed, index))


def hexdump(data, start=0, end=None, mark=None):
    end = len(data) if end is None else min(end, len(data))
    lines = []
    for off in range(start - start % 16, end, 16):
        chunk = data[max(off, start):min(off + 16, end)]
        pad = "   " * (max(off, start) - off)
        hexes = " ".join("%02x" % b for b in chunk)
        text = "".join(chr(b) if 32 <= b < 127 else "." for b in chunk)
        flag = " <" if mark is not None and off <= mark < off + 16 else ""
        lines.append("    %06x  %s%-*s  %s%s" % (off, pad, 48 - len(pad), hexes, text, flag))
    return "\n".join(lines)


def brief_dump(data, limit=768):
    if len(data) <= limit:
        return hexdump(data)
    head, tail = 256, 400
    return (hexdump(data, 0, head) + "\n    ... (%d bytes left out)\n" % (len(data) - head - tail)
            + hexdump(data, len(data) - tail))


def first_diff(a, b):
    for i in range(min(len(a), len(b))):
        if a[i] != b[i]:
            return i
    return min(len(a), len(b)) if len(a) != len(b) else -1


HOST_LOADER_FAULT = b"Inconsistency detected by ld.so"


class Runner:
    def __init__(self, cli):
        self.cli = cli
        self.dir = tempfile.mkdtemp(prefix="kavrena-diff-")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_many(self, blobs):
        """Run the program once over several files (named so that they sort in list order);
        [(bytes after the run, whether the run reported the file failed, problem text or None)]
        in the same order. A file counts as failed when its line on stdout says "ошибка" or
        stderr names it; the two must agree, and the exit status must be 1 exactly when some
        file failed."""
        names = ["case%04d.mp3" % i for i in range(len(blobs))]
        paths = [os.path.join(self.dir, n) for n in names]
        for attempt in range(3):
            for name in os.listdir(self.dir):
                os.remove(os.path.join(self.dir, name))
            for path, data in zip(paths, blobs):
                with open(path, "wb") as f:
                    f.write(data)
            proc = subprocess.run([self.cli] + paths, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=300)
            # Under Wine the host's loader now and then asserts as the process ends, after
            # the program's work, and the program's exit status is lost: the run starts
            # again from the same inputs.
            if not (proc.returncode == 127 and HOST_LOADER_FAULT in proc.stderr):
                break
            print("host loader fault at exit, run %d repeated" % (attempt + 1), file=sys.stderr)
        stdout = proc.stdout.decode("utf-8", "replace").splitlines()
        stderr = proc.stderr.decode("utf-8", "replace")
        verdicts = [file_verdict(path, stdout, stderr) for path in paths]
        common = []
        expected_status = 1 if any(failed for failed, _ in verdicts) else 0
        if proc.returncode != expected_status:
            common.append("exit status %d with %d file(s) reported failed, stderr: %s" % (
                proc.returncode, sum(failed for failed, _ in verdicts), stderr.strip()[:300]))
        left = sorted(os.listdir(self.dir))
        if left != names:
            common.append("files left: %s" % sorted(set(left) - set(names)))
        results = []
        for path, (failed, trouble) in zip(paths, verdicts):
            problems = common + ([trouble] if trouble else [])
            try:
                with open(path, "rb") as f:
                    out = f.read()
            except OSError as e:
                out = b""
                problems.append("cannot read result: %s" % e)
            results.append((out, failed, "; ".join(problems) or None))
        return results

    def run(self, data):
        return self.run_many([data])[0]

    def fails(self, data):
        out, failed, problem = self.run(data)
        return problem is not None or (out, failed) != model.run_file_status(data)


def file_verdict(path, stdout, stderr):
    """(reported failed, problem text or None) for one file of a run."""
    lines = [line[len(path) + 2:] for line in stdout if line.startswith(path + ": ")]
    said = any(line.startswith("ошибка") for line in lines)
    named = any(path + ":" in line or path + " " in line for line in stderr.splitlines())
    problem = None
    if len(lines) != 1:
        problem = "%d line(s) on stdout for the file" % len(lines)
    elif said != named:
        problem = "stdout %s the file failed but stderr %s it" % (
            "says" if said else "does not say", "names" if named else "does not name")
    return said or named, problem


def large_file_check(runner, gap=2 ** 32 + 4321):
    """A sparse file longer than 4 GiB: the tag at its start is written in place and the
    record and Lyrics3 block at its end are rewritten, all at offsets past 32 bits.
    Returns a problem text or None."""
    import resource
    ru = RU
    head = id3(3, f3(b"TIT2", b"\0" + ru) + f3(b"TPE1", b"\1" + u16("Ёжик")), pad=200) + AUDIO
    tail = lyr([lf(b"IND", b"10"), lf(b"LYR", ru + b"\r" + ru), lf(b"ETT", (ru * 2)[:45])]) + v1()
    small_gap = 4096
    small = head + b"\0" * small_gap + tail
    expected = model.run_file(small)
    assert len(model.id3v2_pass(small)) == len(small)      # the tag must fit in place
    exp_head = expected[:len(head)]
    exp_tail = expected[len(head) + small_gap:]
    path = os.path.join(runner.dir, "large.mp3")
    for name in os.listdir(runner.dir):
        os.remove(os.path.join(runner.dir, name))
    with open(path, "wb") as f:
        f.write(head)
        f.seek(len(head) + gap)
        f.write(tail)

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (1 << 31, 1 << 31))
    try:
        proc = subprocess.run([runner.cli, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120, preexec_fn=limit)
        size = os.path.getsize(path)
        want = len(head) + gap + len(exp_tail)
        problems = []
        if proc.returncode != 0:
            problems.append("exit status %d: %s" % (proc.returncode, proc.stderr[:300]))
        if size != want:
            problems.append("length %d, expected %d" % (size, want))
        with open(path, "rb") as f:
            got_head = f.read(len(head))
            f.seek(len(head) + gap - 64)
            got_gap = f.read(64)
            got_tail = f.read()
        if got_head != exp_head:
            problems.append("tag at the start differs at %d" % first_diff(exp_head, got_head))
        if got_gap != b"\0" * 64:
            problems.append("bytes before the tail changed")
        if got_tail != exp_tail:
            problems.append("tail differs at %d:\n  expected:\n%s\n  actual:\n%s" % (
                first_diff(exp_tail, got_tail), hexdump(exp_tail), hexdump(got_tail)))
        return "; ".join(problems) or None
    finally:
        if os.path.exists(path):
            os.remove(path)


def shrink(runner, data, budget=400):
    """Cut bytes while the program still disagrees with the model (a plain delta pass)."""
    if not runner.fails(data):
        return data
    chunk = max(1, len(data) // 2)
    tries = 0
    while chunk >= 1 and tries < budget:
        i, changed = 0, False
        while i < len(data) and tries < budget:
            cand = data[:i] + data[i + chunk:]
            tries += 1
            if cand != data and runner.fails(cand):
                data, changed = cand, True
            else:
                i += chunk
        if not changed:
            chunk //= 2
    return data


def failure_text(failed, reason=None):
    return "reported failed" + (" (%s)" % reason if reason else "") if failed else "success"


def report(index, seed, data, expected, actual, problem, failed=None, out=sys.stdout):
    """`failed`: (what the model says, what the program reported) when they differ."""
    p = out.write
    p("=" * 78 + "\n")
    p("MISMATCH case %d (--seed %d --only %d): input %d bytes, expected %d, actual %d\n"
      % (index, seed, index, len(data), len(expected), len(actual)))
    if problem:
        p("  program: %s\n" % problem)
    if failed is not None:
        p("  expected the file %s, the program: %s\n" % (
            failure_text(failed[0], model.id3v2_failure(data)), failure_text(failed[1])))
    d = first_diff(expected, actual)
    if d >= 0:
        p("  first differing offset: %d (0x%x)\n" % (d, d))
    p("  input:\n%s\n" % brief_dump(data))
    if d >= 0:
        lo, hi = max(0, d - 32), d + 48
        p("  expected [%d..%d):\n%s\n" % (lo, hi, hexdump(expected, lo, hi, d)))
        p("  actual   [%d..%d):\n%s\n" % (lo, hi, hexdump(actual, lo, hi, d)))
    out.flush()


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--only", type=int, default=None, help="run this one case index")
    ap.add_argument("--cli", default=DEFAULT_CLI)
    ap.add_argument("--shrink", action="store_true", help="shrink failing inputs first")
    ap.add_argument("--save", default=None, help="folder for failing inputs and outputs")
    ap.add_argument("--max-reports", type=int, default=25)
    ap.add_argument("--no-directed", action="store_true", help="skip the hand-made cases")
    ap.add_argument("--large", action="store_true",
                    help="also check a sparse file of more than 4 GiB (fast on a file system "
                         "with sparse files)")
    ap.add_argument("--batch", type=int, default=1,
                    help="files per program run (several files in one run share its handlers)")
    args = ap.parse_args(argv)

    model.selftest()
    if not os.access(args.cli, os.X_OK):
        print("kavrena-cli not found at %s (build it with ./run.sh --version)" % args.cli)
        return 2

    indices = [args.only] if args.only is not None else range(args.cases)
    runner = Runner(args.cli)
    started = time.monotonic()
    failures = 0
    directed = [] if (args.no_directed or args.only is not None) else directed_cases()
    try:
        for name, data in directed:
            expected, exp_failed = model.run_file_status(data)
            actual, failed, problem = runner.run(data)
            if actual == expected and failed == exp_failed and problem is None:
                continue
            failures += 1
            if failures <= args.max_reports:
                print("=" * 78 + "\nDIRECTED CASE: %s" % name)
                report(-1, args.seed, data, expected, actual, problem,
                       None if failed == exp_failed else (exp_failed, failed))
        if args.large:
            problem = large_file_check(runner)
            if problem:
                failures += 1
                print("=" * 78 + "\nLARGE FILE (over 4 GiB): %s" % problem)
            else:
                print("large file (over 4 GiB): as expected")
        indices = list(indices)
        for first in range(0, len(indices), args.batch):
            group = indices[first:first + args.batch]
            inputs = [make_case(case_rng(args.seed, index)) for index in group]
            results = runner.run_many(inputs)
            for index, data, (actual, failed, problem) in zip(group, inputs, results):
                expected, exp_failed = model.run_file_status(data)
                if args.only is not None:
                    print("input (%d bytes):\n%s" % (len(data), hexdump(data)))
                if actual == expected and failed == exp_failed and problem is None:
                    continue
                failures += 1
                if len(group) > 1:
                    alone, alone_failed, alone_problem = runner.run(data)
                    if (alone == expected and alone_failed == exp_failed
                            and alone_problem is None):
                        problem = (problem + "; " if problem else "") + (
                            "right when run alone")
                if args.shrink:
                    data = shrink(runner, data)
                    expected, exp_failed = model.run_file_status(data)
                    actual, failed, problem = runner.run(data)
                if failures <= args.max_reports:
                    report(index, args.seed, data, expected, actual, problem,
                           None if failed == exp_failed else (exp_failed, failed))
                if args.save:
                    os.makedirs(args.save, exist_ok=True)
                    base = os.path.join(args.save, "s%d_c%d" % (args.seed, index))
                    for suffix, blob in (("in", data), ("expected", expected),
                                         ("actual", actual)):
                        with open("%s.%s" % (base, suffix), "wb") as f:
                            f.write(blob)
    finally:
        runner.close()
    elapsed = time.monotonic() - started
    print("%d directed and %d random case(s), seed %d: %d mismatch(es), %.1f s"
          % (len(directed), len(indices), args.seed, failures, elapsed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
