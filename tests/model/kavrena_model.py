#!/usr/bin/python3
"""An executable model of what one run of `kavrena-cli FILE` does to the bytes of FILE.

    run_file(data: bytes) -> bytes
    run_file_status(data: bytes) -> (bytes, failed: bool)

give the file's bytes after the batch run's two passes: the ID3v2 pass (load, transliterate
eight fields and the genre, store in place or rebuilt) and then the ID3v1 pass on the result
(load the record and the Lyrics3 v2 block, transliterate title, artist and album in their long
form, store). `failed` tells whether the run reports the file as failed: an ID3v2 tag with
invalid size bytes, or one that cannot be read (an encrypted frame, or a compressed one that
does not inflate, of a kind the program reads). Only what decides the output bytes and that
report is modelled; files that cannot be opened, locks, permissions and the temporary file are
outside it.

Standard library only (zlib for compressed frames). All texts are single-byte code page 1251
`bytes`.

Choices made where the program's rules leave a point open are marked "CHOICE:" below.

Run `kavrena_model.py --selftest` to check the model against the worked examples it was built
from; `kavrena_model.py IN OUT` writes the modelled result of IN to OUT.
"""

import random
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# Transliteration: one fixed Latin group per Russian letter of code page 1251, every other byte
# copied. The result is never scanned again.

_ROWS = [
    # capitals, alphabetical, Ё right after Е
    (0xC0, b"A"), (0xC1, b"B"), (0xC2, b"V"), (0xC3, b"G"), (0xC4, b"D"), (0xC5, b"'E"),
    (0xA8, b"'O"), (0xC6, b"J"), (0xC7, b"Z"), (0xC8, b"I"), (0xC9, b"IY"), (0xCA, b"K"),
    (0xCB, b"L"), (0xCC, b"M"), (0xCD, b"N"), (0xCE, b"O"), (0xCF, b"P"), (0xD0, b"R"),
    (0xD1, b"S"), (0xD2, b"T"), (0xD3, b"U"), (0xD4, b"F"), (0xD5, b"H"), (0xD6, b"zc"),
    (0xD7, b"CH"), (0xD8, b"SH"), (0xD9, b"S'H"), (0xDA, b"TVZ"), (0xDB, b"I"), (0xDC, b"'"),
    (0xDD, b"E"), (0xDE, b"YU"), (0xDF, b"YA"),
    # small letters, same order
    (0xE0, b"a"), (0xE1, b"b"), (0xE2, b"v"), (0xE3, b"g"), (0xE4, b"d"), (0xE5, b"'e"),
    (0xB8, b"'o"), (0xE6, b"g"), (0xE7, b"z"), (0xE8, b"i"), (0xE9, b"iy"), (0xEA, b"k"),
    (0xEB, b"l"), (0xEC, b"m"), (0xED, b"n"), (0xEE, b"o"), (0xEF, b"p"), (0xF0, b"r"),
    (0xF1, b"s"), (0xF2, b"t"), (0xF3, b"u"), (0xF4, b"f"), (0xF5, b"h"), (0xF6, b"zc"),
    (0xF7, b"ch"), (0xF8, b"sh"), (0xF9, b"s'h"), (0xFA, b"tvz"), (0xFB, b"i"), (0xFC, b"'"),
    (0xFD, b"e"), (0xFE, b"yu"), (0xFF, b"ya"),
]
assert len(_ROWS) == 66 and len({b for b, _ in _ROWS}) == 66

_MAP = [bytes([i]) for i in range(256)]
for _byte, _repl in _ROWS:
    _MAP[_byte] = _repl


def transliterate(text: bytes) -> bytes:
    return b"".join(_MAP[b] for b in text)


# ---------------------------------------------------------------------------------------------
# Shared helpers

def trim(text: bytes) -> bytes:
    """Remove every byte 0..32 from both ends; bytes 128 and above and inner zeros stay."""
    i, j = 0, len(text)
    while i < j and text[i] <= 32:
        i += 1
    while j > i and text[j - 1] <= 32:
        j -= 1
    return text[i:j]


def trim_right(text: bytes) -> bytes:
    j = len(text)
    while j > 0 and text[j - 1] <= 32:
        j -= 1
    return text[:j]


_DEC = b"0123456789"
_HEX = b"0123456789abcdefABCDEF"


def text_to_int(text: bytes):
    """The number in a text, or None when it is no number.

    Read up to the end or the first zero byte; spaces (0x20 only) at the start skipped; an
    optional sign; a hexadecimal prefix ($, x, X, 0x, 0X) and hex digits, or decimal digits; at
    least one digit and nothing after them. Decimal must lie in the signed 32-bit range; hex may
    use all 32 bits and is read as two's complement; "-" negates.
    CHOICE: a hexadecimal number whose value needs more than 32 bits is no number (leading zeros
    do not count against the 32 bits).
    """
    s = text.split(b"\0", 1)[0]
    i = 0
    while i < len(s) and s[i] == 0x20:
        i += 1
    neg = False
    if i < len(s) and s[i] in b"+-":
        neg = s[i] == ord("-")
        i += 1
    rest = s[i:]
    if rest[:2] in (b"0x", b"0X"):
        digits, base = rest[2:], 16
    elif rest[:1] in (b"$", b"x", b"X"):
        digits, base = rest[1:], 16
    else:
        digits, base = rest, 10
    if not digits:
        return None
    allowed = _HEX if base == 16 else _DEC
    if any(c not in allowed for c in digits):
        return None
    value = int(digits, base)
    if base == 16:
        if value > 0xFFFFFFFF:
            return None
        if value >= 0x80000000:
            value -= 0x100000000
        if neg:
            value = -value
            # two's complement wrap: -(-2^31) stays -2^31
            value = ((value + 0x80000000) & 0xFFFFFFFF) - 0x80000000
        return value
    if neg:
        value = -value
    if not -0x80000000 <= value <= 0x7FFFFFFF:
        return None
    return value


def unit_to_1251(unit: int) -> bytes:
    """One UTF-16 code unit, converted alone, to code page 1251; "?" when it has no byte there
    (a lone surrogate, or U+0098, the one unassigned position)."""
    try:
        return chr(unit).encode("cp1251")
    except UnicodeEncodeError:
        return b"?"


# ---------------------------------------------------------------------------------------------
# ID3v2 reading

FRAME_IDS = [b"TIT2", b"TPE1", b"TALB", b"TRCK", b"TYER", b"TCON", b"COMM", b"TCOM", b"TENC",
             b"TCOP", b"TLAN", b"WXXX", b"TDRC", b"TOPE", b"TIT1", b"TOAL", b"TSIZ"]
FRAME_IDS_V22 = [b"TT2", b"TP1", b"TAL", b"TRK", b"TYE", b"TCO", b"COM", b"TCM", b"TEN",
                 b"TCR", b"TLA", b"WXX", b"TOR", b"TOA", b"TT1", b"TOT", b"TSI"]
COMM_SLOT = 6
SLOT_LEN = 500

# why a tag is not stored and the file is reported failed
INVALID_SIZE = "invalid size bytes"
ENCRYPTED = "encrypted frame"
NOT_INFLATING = "compressed frame does not inflate"


def declared_size(header: bytes) -> int:
    """Whole tag length from the ten header bytes: size bytes taken whole (not masked to 7
    bits), + 10, + 10 more with the footer flag 0x10; not held to the file."""
    b1, b2, b3, b4 = header[6], header[7], header[8], header[9]
    size = (b1 << 21) + (b2 << 14) + (b3 << 7) + b4 + 10
    if header[5] & 0x10:
        size += 10
    return size


def tag_size(header: bytes, file_size: int) -> int:
    """The declared size, or 0 when it is longer than the file."""
    size = declared_size(header)
    return 0 if size > file_size else size


def declared_end(data: bytes):
    """Where the file's ID3v2 tag says it ends, or None when the file has no ID3v2 header."""
    if len(data) < 10 or data[:3] != b"ID3":
        return None
    return declared_size(data[:10])


def size_bytes_valid(header: bytes) -> bool:
    return all(b < 0x80 for b in header[6:10])


def _be(b: bytes) -> int:
    return int.from_bytes(b, "big")


def _synchsafe(b: bytes) -> int:
    v = 0
    for x in b:
        v = (v << 7) | (x & 0x7F)
    return v


def deunsynchronise(data: bytes) -> bytes:
    """Every FF 00 becomes FF, scanning once from the left; nothing else changes."""
    return data.replace(b"\xff\x00", b"\xff")


def inflate(data: bytes):
    """The first SLOT_LEN bytes the zlib data gives, or None when it does not inflate: a zlib
    error, or the data ends before the stream does and before SLOT_LEN bytes came out.
    CHOICE: all data goes in at once with room for SLOT_LEN bytes, so whatever zlib judges in
    that one step counts (with exactly SLOT_LEN bytes out, a bad check value at the stream's
    end is still an error); nothing after the stream's end is looked at."""
    d = zlib.decompressobj()
    try:
        out = d.decompress(data, SLOT_LEN)
    except zlib.error:
        return None
    if len(out) < SLOT_LEN and not d.eof:
        return None
    return out


def _decode_utf16(body: bytes, big_endian: bool) -> bytes:
    out = []
    for k in range(len(body) // 2):
        lo, hi = body[2 * k], body[2 * k + 1]
        if big_endian:
            lo, hi = hi, lo
        unit = lo | (hi << 8)
        if unit == 0:
            break
        if lo == 0xFF:          # byte-order marks go, and every unit whose low byte is 0xFF
            continue
        out.append(unit_to_1251(unit))
    return b"".join(out)


def _decode_utf8(body: bytes) -> bytes:
    body = body.split(b"\0", 1)[0]
    # each maximal ill-formed subsequence becomes U+FFFD, which code page 1251 gives as "?"
    units = body.decode("utf-8", "replace").encode("utf-16-le")
    out = []
    for k in range(len(units) // 2):
        lo, hi = units[2 * k], units[2 * k + 1]
        unit = lo | (hi << 8)
        if unit == 0:
            break
        if lo == 0xFF:
            continue
        out.append(unit_to_1251(unit))
    return b"".join(out)


def decode_untrimmed(e: int, body: bytes) -> bytes:
    """Text bytes of encoding `e` (no encoding byte) to code page 1251, not trimmed."""
    if e == 1:
        # the text's own byte-order mark decides: FE FF big-endian, FF FE or none little-endian
        return _decode_utf16(body, body[:2] == b"\xfe\xff")
    if e == 2:
        # CHOICE: encoding 2 is always big-endian; a leading FF FE is read as the unit FFFE
        return _decode_utf16(body, True)
    if e == 3:
        return _decode_utf8(body)
    return body


def decode_text(content: bytes) -> bytes:
    """A slot's content (encoding byte first) to code page 1251 text, trimmed at both ends."""
    if not content:
        return b""
    e = content[0]
    if e in (1, 2, 3):
        # CHOICE: UTF-8 text is trimmed at both ends like UTF-16 text.
        return trim(decode_untrimmed(e, content[1:]))
    return trim(content)        # single-byte: the encoding byte 0 goes with the trim


def decode_with_fallback(first: bytes, second: bytes) -> bytes:
    t = decode_text(first)
    return t if t else decode_text(second)


def extract_track(content: bytes) -> int:
    t = decode_text(content)
    if b"/" in t:
        t = t.split(b"/", 1)[0]
    v = text_to_int(t)
    return 0 if v is None else v


def extract_year(first: bytes, second: bytes) -> bytes:
    t = decode_text(first)
    if t:
        return t
    return decode_text(second)[:4]      # not trimmed again after the cut


def extract_genre(content: bytes) -> bytes:
    """The text after the last ")", or the whole text when nothing follows it."""
    t = decode_text(content)
    k = t.rfind(b")")
    if k >= 0 and t[k + 1:]:
        t = t[k + 1:]
    return t


def split_description(content: bytes, has_language: bool):
    """(description, what follows its separator or None when there is no separator)."""
    e = content[0]
    rest = content[4:] if has_language else content[1:]
    if e in (1, 2):
        # two zero bytes at a code-unit boundary, counted from the description's first byte
        for i in range(0, len(rest) - 1, 2):
            if rest[i] == 0 and rest[i + 1] == 0:
                return rest[:i], rest[i + 2:]
    else:
        i = rest.find(b"\0")
        if i >= 0:
            return rest[:i], rest[i + 1:]
    return rest, None


def extract_described_text(content: bytes, has_language: bool) -> bytes:
    if not content:
        return b""
    e = content[0]
    desc, text = split_description(content, has_language)
    return decode_text(bytes([e]) + (desc if text is None else text))


def comment_description(content: bytes) -> bytes:
    desc, _ = split_description(content, True)
    return decode_untrimmed(content[0], desc)


def choose_comment(slots: list) -> bytes:
    """The first comment with an empty description, else the first whose description does
    not begin with "iTun" (players' own numbers), else none."""
    descs = [comment_description(s) for s in slots]
    for s, d in zip(slots, descs):
        if not d:
            return s
    for s, d in zip(slots, descs):
        if not d.startswith(b"iTun"):
            return s
    return b""


def extract_link(content: bytes) -> bytes:
    """The link after the description is single-byte text whatever the encoding byte says."""
    if not content:
        return b""
    desc, link = split_description(content, False)
    return trim(desc if link is None else link)


class ID3v2:
    """The reading half: the fields `Load` fills."""

    def __init__(self):
        self.exists = False
        self.version = 0
        self.total_size = 0
        self.failure = None             # why the tag cannot be stored, when it cannot
        self.title = self.artist = self.album = b""
        self.track = 0
        self.track_text = b""
        self.year = self.genre = self.comment = b""
        self.composer = self.encoder = self.copyright = self.language = b""
        self.link = b""
        self.audio_size_text = b""


def frame_flags(version: int, f9: int, tag_unsynchronised: bool):
    """(added bytes, compressed, encrypted, unsynchronised) of a version 3 or 4 frame."""
    if version == 3:
        compressed, encrypted, grouped = f9 & 0x80, f9 & 0x40, f9 & 0x20
        added = (4 if compressed else 0) + (1 if encrypted else 0) + (1 if grouped else 0)
        return added, bool(compressed), bool(encrypted), False
    grouped, compressed, encrypted = f9 & 0x40, f9 & 0x08, f9 & 0x04
    added = (1 if grouped else 0) + (1 if encrypted else 0) + (4 if f9 & 0x01 else 0)
    return added, bool(compressed), bool(encrypted), tag_unsynchronised or bool(f9 & 0x02)


def frame_content(stored: bytes, version: int, f9: int, tag_unsynchronised: bool):
    """(the first SLOT_LEN bytes of a read frame's content, None) or (None, failure)."""
    if version == 2:
        return stored[:SLOT_LEN], None
    added, compressed, encrypted, unsynchronised = frame_flags(version, f9, tag_unsynchronised)
    # CHOICE: an encrypted frame cannot be read even when its added bytes are cut short, and
    # a compressed one whose data is empty does not inflate.
    if encrypted:
        return None, ENCRYPTED
    content = stored[added:]
    if unsynchronised:
        content = deunsynchronise(content)
    if compressed:
        content = inflate(content)
        if content is None:
            return None, NOT_INFLATING
    return content[:SLOT_LEN], None


def tag_body(data: bytes, header: bytes, total: int) -> bytes:
    """The bytes the walk runs over: the file, or for an unsynchronised tag of version 2 or 3
    its header and its body undone."""
    if header[3] in (2, 3) and header[5] & 0x80:
        return data[:10] + deunsynchronise(data[10:total])
    return data


def walk_frames(data: bytes, header: bytes, total: int):
    """(the 17 slots after the walk, every accepted comment slot in order, failure or None);
    empty bytes = no accepted frame."""
    slots = [b""] * 17
    comments = []
    version, flags = header[3], header[5]
    data = tag_body(data, header, total)
    n = len(data)
    pos = 10
    if version in (3, 4) and flags & 0x40:
        ext = data[10:14]
        if len(ext) < 4:
            # CHOICE: an extended header whose size bytes are cut by the end of the file ends
            # the walk before it starts.
            return slots, comments, None
        if version == 3:
            pos = 14 + _be(ext)          # the size does not count its own four bytes
        else:
            # synchsafe, counts its own four bytes.
            # CHOICE: as with frame sizes, the top bit of each size byte is masked.
            pos = 10 + _synchsafe(ext)
    hlen = 6 if version == 2 else 10
    table = FRAME_IDS_V22 if version <= 2 else FRAME_IDS
    while pos < total and pos < n:
        hdr = data[pos:pos + hlen]
        if len(hdr) < hlen:
            # CHOICE: a frame header cut by the end of the file ends the walk there.
            break
        if not 0x41 <= hdr[0] <= 0x5A:
            break
        if version == 2:
            ident, size, f9 = hdr[0:3], _be(hdr[3:6]), 0
        else:
            ident = hdr[0:4]
            size = _synchsafe(hdr[4:8]) if version == 4 else _be(hdr[4:8])
            f9 = hdr[9]
        p = pos + hlen
        pos = p + size
        # CHOICE: a version 4 frame with bit 0x80 is dropped before its other flags count, so
        # it never makes the tag unreadable.
        if ident not in table or (version == 4 and f9 & 0x80):
            continue
        content, failure = frame_content(data[p:pos], version, f9, bool(flags & 0x80))
        if failure:
            return slots, comments, failure
        slot = content + b"\0" * (SLOT_LEN - len(content))
        if slot[0] not in (0, 1, 2, 3):
            continue
        i = table.index(ident)
        slots[i] = slot
        if i == COMM_SLOT:
            comments.append(slot)
    return slots, comments, None


def id3v2_load(data: bytes):
    """None when `Load` returns false (fewer than 10 bytes), else the handler."""
    if len(data) < 10:
        return None
    tag = ID3v2()
    header = data[:10]
    if header[:3] != b"ID3":
        return tag
    tag.exists = True
    tag.version = header[3]
    tag.total_size = tag_size(header, len(data))
    if not size_bytes_valid(header):
        # CHOICE: invalid size bytes fail the file whatever the version and the size say.
        tag.failure = INVALID_SIZE
        return tag
    if tag.version not in (2, 3, 4) or tag.total_size <= 0:
        return tag
    s, comments, tag.failure = walk_frames(data, header, tag.total_size)
    if tag.failure:
        return tag
    tag.title = decode_with_fallback(s[0], s[14])
    tag.artist = decode_with_fallback(s[1], s[13])
    tag.album = decode_with_fallback(s[2], s[15])
    tag.track = extract_track(s[3]) & 0xFFFF
    tag.track_text = decode_text(s[3])
    tag.year = extract_year(s[4], s[12])
    tag.genre = extract_genre(s[5])
    tag.comment = extract_described_text(choose_comment(comments), True)
    tag.composer = decode_text(s[7])
    tag.encoder = decode_text(s[8])
    tag.copyright = decode_text(s[9])
    tag.language = decode_text(s[10])
    tag.link = extract_link(s[11])
    tag.audio_size_text = decode_text(s[16])
    return tag


# ---------------------------------------------------------------------------------------------
# ID3v2 writing

def _synchsafe_bytes(v: int) -> bytes:
    return bytes([(v >> 21) & 0x7F, (v >> 14) & 0x7F, (v >> 7) & 0x7F, v & 0x7F])


def id3v2_build_slots(tag: ID3v2) -> list:
    slots = [b""] * 17
    slots[0] = tag.title
    slots[1] = tag.artist
    slots[2] = tag.album
    slots[3] = str(tag.track).encode() if tag.track else b""
    slots[4] = tag.year
    slots[5] = tag.genre
    slots[6] = b"eng\0" + tag.comment if tag.comment else b""
    slots[7] = tag.composer
    slots[8] = tag.encoder
    slots[9] = tag.copyright
    slots[10] = tag.language
    slots[11] = b"\0" + tag.link if tag.link else b""
    return slots


def id3v2_frames(tag: ID3v2) -> bytes:
    frames = b""
    for fid, slot in zip(FRAME_IDS, id3v2_build_slots(tag)):
        if slot:
            frames += fid + (len(slot) + 1).to_bytes(4, "big") + b"\0\0" + b"\0" + slot
    return frames


def id3v2_store(data: bytes, tag: ID3v2) -> bytes:
    """The file after `Store`: a version 2.3 tag in the old tag's room when the old tag is at
    most 4096 bytes and the new one fits; otherwise the new tag, padded to 4096, in front of
    everything after the old tag."""
    header = data[:10]
    frames = id3v2_frames(tag)
    total = 10 + len(frames)
    old = tag_size(header, len(data)) if len(header) == 10 else 0
    rewrite = header[:3] != b"ID3" or old < total or old > 4096
    padding = 4096 - total if rewrite else old - total
    full = total + padding if padding > 0 else total
    new_tag = b"ID3\x03\x00\x00" + _synchsafe_bytes(full - 10) + frames + b"\0" * max(padding, 0)
    if not rewrite:
        return new_tag + data[len(new_tag):]
    start = old if header[:3] == b"ID3" else 0
    return new_tag + data[start:]


def id3v2_transliterated(data: bytes):
    """The handler after `Load`, the eight setters and the genre, or None when nothing is to
    be stored (stored only for a tag that could be read: valid size bytes, version 2, 3 or 4
    inside the file, every read frame readable)."""
    tag = id3v2_load(data)
    if (tag is None or not tag.exists or tag.failure or tag.version not in (2, 3, 4)
            or tag.total_size <= 0):
        return None
    tag.title = trim(transliterate(tag.title))
    tag.artist = trim(transliterate(tag.artist))
    tag.album = trim(transliterate(tag.album))
    tag.comment = trim(transliterate(tag.comment))
    tag.composer = trim(transliterate(tag.composer))
    tag.encoder = trim(transliterate(tag.encoder))
    tag.copyright = trim(transliterate(tag.copyright))
    tag.language = trim(transliterate(tag.language))
    tag.genre = transliterate(tag.genre)        # not trimmed: " Rock" keeps its space
    return tag


def id3v2_failure(data: bytes):
    """Why the ID3v2 pass reports the file failed, or None."""
    tag = id3v2_load(data)
    return None if tag is None else tag.failure


def id3v2_pass(data: bytes) -> bytes:
    tag = id3v2_transliterated(data)
    return data if tag is None else id3v2_store(data, tag)


# ---------------------------------------------------------------------------------------------
# ID3v1 record and Lyrics3 v2 block

class ID3v1:
    def __init__(self):
        self.exists = False
        self.version = 1
        self.title = self.artist = self.album = self.year = self.comment = b""
        self.track = 0
        self.genre = 255
        self.lyrics_exists = False
        self.lyrics_size = 0
        self.ext_artist = self.ext_album = self.ext_title = self.ext_comment = b""
        self.image = self.author = self.lyrics = b""

    def set_title(self, t):
        self.title = trim_right(t)
        self.ext_title = self.title if len(self.title) > 30 else b""

    def set_artist(self, t):
        self.artist = trim_right(t)
        self.ext_artist = self.artist if len(self.artist) > 30 else b""

    def set_album(self, t):
        self.album = trim_right(t)
        self.ext_album = self.album if len(self.album) > 30 else b""

    def set_comment(self, t):
        self.comment = trim_right(t)
        self.ext_comment = self.comment if len(self.comment) > 30 else b""

    def set_year(self, t):
        self.year = trim_right(t)[:4]

    def get_title(self):
        return self.ext_title or self.title

    def get_artist(self):
        return self.ext_artist or self.artist

    def get_album(self):
        return self.ext_album or self.album

    def get_comment(self):
        return self.ext_comment or self.comment

    def lyrics_block_size(self):
        return self.lyrics_size + 15 if self.lyrics_size > 0 else 0


def fix_line_breaks(t: bytes) -> bytes:
    return t.replace(b"\r", b"\r\n").replace(b"\r\n\n", b"\r\n")


def lyrics_block_in_bounds(data: bytes, start: int, tpos: int) -> bool:
    """A block is the file's own only when it starts at or after the end the ID3v2 tag
    declares and its fields, whatever their identifiers, end exactly at the trailer."""
    end = declared_end(data)
    if end is not None and start < end:
        return False
    pos = start + 11
    while pos < tpos:
        if pos + 8 > tpos:
            return False
        size = text_to_int(data[pos + 3:pos + 8])
        if size is None or size < 0:
            return False
        pos += 8 + size
    return pos == tpos


def id3v1_read(data: bytes, h: ID3v1, read_fields: bool):
    n = len(data)
    # a file shorter than 128 bytes has no record
    if n >= 128 and data[n - 128:n - 125] == b"TAG":
        h.exists = True
    if h.exists and read_fields and n >= 128:
        rec = data[n - 128:]
        if (rec[125] == 0 and rec[126] != 0) or (rec[125] == 32 and rec[126] != 32):
            h.version = 2
        else:
            h.version = 1
        h.set_title(trim_right(rec[3:33]))
        h.set_artist(trim_right(rec[33:63]))
        h.set_album(trim_right(rec[63:93]))
        h.set_year(rec[93:97])
        if h.version == 1:
            h.set_comment(trim_right(rec[97:127]))
        else:
            h.set_comment(trim_right(rec[97:125]))
            h.track = rec[126]
        h.genre = rec[127]
    # Lyrics3 v2 block
    tpos = n - 143 if h.exists else n - 15
    if tpos < 0:
        return
    trailer = data[tpos:tpos + 15]
    if trailer[6:15] != b"LYRICS200":
        return
    v = text_to_int(trailer[0:6])
    h.lyrics_size = 0 if v is None else v
    if h.lyrics_size <= 0:
        return
    start = tpos - h.lyrics_size
    if (start < 0 or data[start:start + 11] != b"LYRICSBEGIN"
            or not lyrics_block_in_bounds(data, start, tpos)):
        h.lyrics_exists = False
        h.lyrics_size = 0
        return
    h.lyrics_exists = True
    if not read_fields:
        return
    pos = start + 11
    while True:
        fh = data[pos:pos + 8]
        if len(fh) < 8:
            break                       # a field header cut by the end of the file
        ident = fh[0:3]
        size = text_to_int(fh[3:8])
        if size is None or size < 0:
            break
        pos += 8
        if pos + size > n:
            break                       # data cut by the end of the file: not kept
        body = data[pos:pos + size]
        pos += size
        if ident == b"IND":
            pass
        elif ident == b"LYR":
            h.lyrics = fix_line_breaks(trim(body))
        elif ident == b"INF":
            h.set_comment(trim(body))
        elif ident == b"AUT":
            h.author = trim(body)
        elif ident == b"EAL":
            h.set_album(trim(body))
        elif ident == b"EAR":
            h.set_artist(trim(body))
        elif ident == b"ETT":
            h.set_title(trim(body))
        elif ident == b"IMG":
            h.image = body
        else:
            break


def id3v1_load(data: bytes) -> ID3v1:
    h = ID3v1()
    id3v1_read(data, h, True)
    return h


def lyrics_block(h: ID3v1) -> bytes:
    out = b"LYRICSBEGIN" + (b"IND0000210" if h.lyrics else b"IND0000200")
    for ident, text in ((b"EAL", h.ext_album), (b"EAR", h.ext_artist), (b"ETT", h.ext_title),
                        (b"INF", h.ext_comment), (b"AUT", h.author), (b"LYR", h.lyrics),
                        (b"IMG", h.image)):
        if not trim(text):
            continue
        text = text[:99999]             # never a size wider than five digits
        out += ident + b"%05d" % len(text) + text
    return out + b"%06d" % len(out) + b"LYRICS200"


def id3v1_record(h: ID3v1) -> bytes:
    rec = bytearray(128)
    rec[0:3] = b"TAG"
    for off, text in ((3, h.get_title()), (33, h.get_artist()), (63, h.get_album()),
                      (97, h.get_comment())):
        t = trim_right(text)[:30]
        rec[off:off + len(t)] = t
    rec[93:93 + len(h.year)] = h.year
    if h.track != 0:
        rec[125] = 0
        rec[126] = h.track
    rec[127] = h.genre
    return bytes(rec)


def id3v1_store(data: bytes, h: ID3v1) -> bytes:
    # re-read what the file holds now (never clears Exists, brings the block state up to date)
    id3v1_read(data, h, False)
    had_block = h.lyrics_exists
    n = len(data)
    if h.exists:
        n -= 128
    if h.lyrics_exists:
        n -= h.lyrics_block_size()
    write_block = bool(h.lyrics or h.author or
                       (h.image and (h.ext_title or h.ext_artist or h.ext_album or
                                     h.ext_comment)))
    if had_block and (h.lyrics or h.author or h.image or h.ext_title or h.ext_artist or
                      h.ext_album or h.ext_comment):
        write_block = True
    block = lyrics_block(h) if write_block else b""
    return data[:n] + block + id3v1_record(h)


def id3v1_pass(data: bytes) -> bytes:
    h = id3v1_load(data)
    if not h.exists:
        return data
    h.set_title(transliterate(h.get_title()))
    h.set_artist(transliterate(h.get_artist()))
    h.set_album(transliterate(h.get_album()))
    return id3v1_store(data, h)


def run_file(data: bytes) -> bytes:
    """The bytes of one existing, writable file after `kavrena-cli FILE`."""
    return id3v1_pass(id3v2_pass(data))


def run_file_status(data: bytes):
    """(the bytes after `kavrena-cli FILE`, whether the run reports the file failed). A failed
    ID3v2 pass leaves the tag as it was; the ID3v1 pass still runs."""
    return run_file(data), id3v2_failure(data) is not None


# ---------------------------------------------------------------------------------------------
# Worked examples the model must reproduce

def selftest():
    def tr(s):
        return transliterate(s.encode("cp1251")).decode("cp1251")
    assert transliterate(b"") == b""
    assert tr("Київ") == "Kiїv"
    assert tr("Цех") == "zc'eh" and tr("Ёжик") == "'Ogik"
    assert tr("Жук") == "Juk" and tr("жук") == "guk"
    assert tr("Щука") == "S'Huka" and tr("Объём") == "Obtvz'om"
    assert tr("Съешь") == "Stvz'esh'" and tr("Мой Ёж 2") == "Moiy 'Og 2"
    assert transliterate(b" \x00\t1!") == b" \x00\t1!"

    assert trim(b"\x00 a\x00b\x1f ") == b"a\x00b" and trim_right(b" \xc0 \t") == b" \xc0"

    ti = text_to_int
    assert ti(b"07") == 7 and ti(b"$10") == 16 and ti(b"-1") == -1 and ti(b"  12") == 12
    assert ti(b"3 ") is None and ti(b"") is None and ti(b"   ") is None and ti(b"A1") is None
    assert ti(b"0x1F") == 31 and ti(b"X1f") == 31 and ti(b"+5") == 5 and ti(b"12\x00zz") == 12
    assert ti(b"$FFFFFFFF") == -1 and ti(b"2147483648") is None and ti(b"-2147483648") == -2**31
    assert ti(b"$") is None and ti(b"0x") is None and ti(b"- 1") is None

    hdr = b"ID3\x03\x00\x00\x00\x00\x02\x01"
    assert tag_size(hdr, 300) == 267
    assert tag_size(hdr[:5] + b"\x10" + hdr[6:], 300) == 277
    assert tag_size(b"ID3\x03\x00\x00\x00\x00\x00\x80", 300) == 138
    assert tag_size(hdr, 266) == 0

    hello = b"\x01\xff\xfe\x1f\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04"
    assert decode_text(hello + b"\0" * (500 - len(hello))) == b"\xcf\xf0\xe8\xe2\xe5\xf2"
    be = b"\x01\xfe\xff\x04\x1f\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42"
    assert decode_text(be + b"\0\0") == b"\xcf\xf0\xe8\xe2\xe5\xf2"
    assert decode_text(b"\x02" + be[3:]) == b"\xcf\xf0\xe8\xe2\xe5\xf2"
    assert decode_text(b"\x03" + "Привет".encode()) == b"\xcf\xf0\xe8\xe2\xe5\xf2"
    assert decode_text(b"\x03a\xf0\x9f\x98\x80b") == b"a??b"         # outside the BMP: two units
    assert decode_text(b"\x03a\xe2\x82b") == b"a?b"                  # one ill-formed subsequence
    assert decode_text(b"\x01\xff\x00A\x00") == b"A"                 # U+00FF dropped
    assert decode_text(b"\x00  Hi\x00x \x00\x00") == b"Hi\x00x"

    def track(t):
        return extract_track(b"\0" + t) & 0xFFFF
    assert track(b"3/12") == 3 and track(b"07") == 7 and track(b"3 / 12") == 0
    assert track(b"") == 0 and track(b"A1") == 0 and track(b"$10") == 16 and track(b"-1") == 65535
    assert extract_year(b"", b"\x002004-05-06") == b"2004"

    def genre(t):
        return extract_genre(b"\0" + t)
    assert genre(b"(17)Rock") == b"Rock" and genre(b"(17)") == b"(17)"
    assert genre(b"(4)(9)Pop") == b"Pop"
    assert genre(b"Rock (live)") == b"Rock (live)" and genre(b"(17) Rock") == b" Rock"
    assert genre(b"17") == b"17" and genre(b"(17) ") == b"(17)" and genre(b")") == b")"

    assert extract_described_text(b"\x00eng\x00Hi", True) == b"Hi"
    assert extract_described_text(b"\x01eng\xff\xfe\x00\x00H\x00i\x00", True) == b"Hi"
    assert extract_described_text(b"\x01eng\x00\x00H\x00i\x00", True) == b"Hi"
    assert extract_described_text(b"\x01eng\xff\xfeA\x00\x00\x00H\x00i\x00", True) == b"Hi"
    assert extract_described_text(b"\x00\x00http://x", False) == b"http://x"
    assert extract_described_text(b"\x00engNoSeparator", True) == b"NoSeparator"

    # the walk: a later accepted frame wins; version 4 sizes are synchsafe; extended headers
    def frame3(ident, body, synch=False, size=None, flags=b"\0\0"):
        size = len(body) if size is None else size
        size = _synchsafe_bytes(size) if synch else size.to_bytes(4, "big")
        return ident + size + flags + body

    def tag(version, frames, flags=0, ext=b""):
        body = ext + frames + b"\0" * 20
        return b"ID3" + bytes([version, 0, flags]) + _synchsafe_bytes(len(body)) + body + b"x"
    t = id3v2_load(tag(3, frame3(b"TIT2", b"\0abc") + frame3(b"TIT2", b"\3\xd0\x81")))
    assert t.title == b"\xa8"
    t = id3v2_load(tag(3, frame3(b"TIT2", b"\0abc") + frame3(b"TIT2", b"\x04xyz")))
    assert t.title == b"abc"
    t = id3v2_load(tag(4, frame3(b"TXXX", b"\0" + b"x" * 299, True) + frame3(b"TIT2", b"\0T", True)))
    assert t.title == b"T"
    t = id3v2_load(tag(3, frame3(b"TIT2", b"\0T"), 0x40, b"\0\0\0\x06" + b"\0" * 6))
    assert t.title == b"T"
    t = id3v2_load(tag(4, frame3(b"TIT2", b"\0T", True), 0x40, b"\0\0\0\x06\x01\0"))
    assert t.title == b"T"
    t = id3v2_load(tag(2, b"TT2\0\0\x02\0T", 0x40))
    assert t.title == b"T"
    t = id3v2_load(tag(3, frame3(b"TIT2", b"\0T") + frame3(b"TPE1", b"\0A")[:9]))
    assert t.title == b"T" and t.artist == b""

    # unsynchronisation: FF 00 -> FF once, from the left
    assert deunsynchronise(b"\xff\x00\x00\xff\x00\xe0\xff\xff\x00") == b"\xff\x00\xff\xe0\xff\xff"

    def unsync(b):
        out = bytearray()
        for i, x in enumerate(b):
            out.append(x)
            if x == 0xFF and (i + 1 == len(b) or b[i + 1] >= 0xE0 or b[i + 1] == 0):
                out.append(0)
        return bytes(out)

    def utag(version, frames, flags=0x80):
        body = unsync(frames + b"\0" * 20) if version != 4 else frames + b"\0" * 20
        return b"ID3" + bytes([version, 0, flags]) + _synchsafe_bytes(len(body)) + body + b"x"
    ya = b"\0\xff\xe0\xff"                                  # "яая" in code page 1251
    assert unsync(ya) == b"\0\xff\x00\xe0\xff\x00"
    # the whole body in versions 2 and 3: the walk keeps step over the shorter body
    t = id3v2_load(utag(3, frame3(b"TIT2", ya) + frame3(b"TPE1", b"\0A")))
    assert (t.title, t.artist) == (b"\xff\xe0\xff", b"A")
    t = id3v2_load(utag(2, b"TT2\0\0\x04" + ya + b"TP1\0\0\x02\0A"))
    assert (t.title, t.artist) == (b"\xff\xe0\xff", b"A")
    # a frame that runs past the undone body gets only the body's bytes
    t = id3v2_load(utag(3, frame3(b"TIT2", b"\0ab", size=300))[:-1] + b"cd")
    assert t.title == b"ab"
    # without the flag the stuffing stays: it is text
    t = id3v2_load(tag(3, frame3(b"TIT2", unsync(ya))))
    assert t.title == b"\xff\x00\xe0\xff"
    # version 4: per frame, by the header flag or the frame's own 0x02; sizes count stored bytes
    f4u = b"TIT2" + _synchsafe_bytes(6) + b"\0\x02" + unsync(ya)
    t = id3v2_load(tag(4, f4u + frame3(b"TPE1", b"\0A", True)))
    assert (t.title, t.artist) == (b"\xff\xe0\xff", b"A")
    t = id3v2_load(utag(4, f4u[:9] + b"\0" + f4u[10:]))
    assert t.title == b"\xff\xe0\xff"

    # frame format flags: the added bytes in their order, then the content
    packed = zlib.compress(b"\0Packed")
    for version, f9, added in ((3, 0x80, b"\0\0\0\x07"), (3, 0xA0, b"\0\0\0\x07G"),
                               (4, 0x08, b""), (4, 0x09, b"\0\0\0\x07"),
                               (4, 0x49, b"G\0\0\0\x07")):
        body = added + packed
        f = b"TIT2" + _synchsafe_bytes(len(body)) + bytes([0, f9]) + body
        t = id3v2_load(tag(version, f + frame3(b"TPE1", b"\0A", version == 4)))
        assert (t.title, t.artist, t.failure) == (b"Packed", b"A", None), (version, f9)
    for version, f9, body in ((3, 0x20, b"G\0Grouped"), (4, 0x41, b"G\0\0\0\x08\0Grouped"),
                              (4, 0x03, b"\0\0\0\x08" + unsync(b"\0Grouped"))):
        f = b"TIT2" + _synchsafe_bytes(len(body)) + bytes([0, f9]) + body
        assert id3v2_load(tag(version, f)).title == b"Grouped", (version, f9)
    # v4: strip, then undo the unsynchronisation, then inflate
    raw = zlib.compress(b"\0" + b"\xff\xe0" * 300)
    body = b"\0\0\x04\x59" + unsync(raw)
    f = b"TIT2" + _synchsafe_bytes(len(body)) + b"\0\x0b" + body
    assert id3v2_load(tag(4, f)).title == (b"\xff\xe0" * 300)[:499]
    # inflating stops at 500 bytes: cut data that already gave them is fine, less is not
    noise = random.Random(7).randbytes(2000)
    deep = zlib.compress(b"\0" + noise)
    assert inflate(deep[:len(deep) // 2]) == (b"\0" + noise)[:500]
    assert inflate(deep[:100]) is None and inflate(b"") is None and inflate(b"\0Plain") is None
    assert inflate(zlib.compress(b"")) == b"" and inflate(packed + b"junk") == b"\0Packed"
    # an unreadable frame of a read kind makes the tag unreadable; other kinds are skipped
    for version, f9, body, failure in ((3, 0x40, b"\x01\0Secret", ENCRYPTED),
                                       (4, 0x04, b"\x01\0Secret", ENCRYPTED),
                                       (3, 0x80, b"\0\0\0\x07\0Plain", NOT_INFLATING),
                                       (4, 0x08, b"\0Plain", NOT_INFLATING),
                                       (3, 0x80, b"\0\0", NOT_INFLATING),
                                       (3, 0x40, b"", ENCRYPTED)):
        for ident, expected in ((b"TIT2", failure), (b"COMM", failure), (b"TXXX", None),
                                (b"APIC", None)):
            f = ident + _synchsafe_bytes(len(body)) + bytes([0, f9]) + body
            t = id3v2_load(tag(version, frame3(b"TPE1", b"\0A", version == 4) + f))
            assert t.failure == expected, (version, f9, ident)
    # version 4 bit 0x80 still drops the frame before its flags are looked at
    f = b"TIT2" + _synchsafe_bytes(8) + b"\0\x84\x01\0Secret"
    assert id3v2_load(tag(4, f + frame3(b"TPE1", b"\0A", True))).failure is None
    data = tag(3, frame3(b"TIT2", b"\0\xc0", flags=b"\0\x40")) + b"\0" * 200
    data += b"TAG" + b"\xc0" + b"\0" * 124
    out, failed = run_file_status(data)
    assert failed and out[:-128] == data[:-128] and out[-125] == ord("A")

    # invalid size bytes: not stored, the file failed, the record still done
    bad = b"ID3\x03\x00\x00\x00\x00\x80\x00" + frame3(b"TIT2", b"\0\xc0") + b"\0" * 300
    t = id3v2_load(bad + b"audio")
    assert (t.exists, t.version, t.total_size, t.title) == (True, 3, 0, b"")
    assert t.failure == INVALID_SIZE
    out, failed = run_file_status(bad + b"audio" + b"TAG" + b"\xc0" + b"\0" * 124)
    assert failed and out[:len(bad) + 8] == bad + b"audioTAG" and out[-125] == ord("A")
    assert run_file_status(b"ID3\x09\x00\x00\x00\x00\x00\x00" + b"x" * 20) == (
        b"ID3\x09\x00\x00\x00\x00\x00\x00" + b"x" * 20, False)      # unknown version

    # the comment: first empty description, else first not "iTun...", else none
    def comm(enc, desc, text):
        return frame3(b"COMM", bytes([enc]) + b"eng" + desc + text)
    itun = comm(0, b"iTunNORM\0", b" 0000044E")
    for frames, expected in (
            ([itun, comm(0, b"x\0", b"Mine"), comm(0, b"\0", b"Empty")], b"Empty"),
            ([itun, comm(0, b"x\0", b"Mine"), comm(0, b"y\0", b"Later")], b"Mine"),
            ([itun, comm(0, b"iTunSMPB\0", b"1 2")], b""),
            ([itun, comm(1, b"\xff\xfe\0\0", b"\xff\xfeH\0i\0")], b"Hi"),         # bare BOM
            ([comm(1, b"\xff\xfei\0T\0u\0n\0N\0\0\0", b"N\0"),
              comm(3, b"\xef\xbb\xbfiTunes\0", b"2"), comm(0, b" \0", b"Space")], b"Space"),
            ([comm(4, b"\0", b"Bad"), comm(0, b"iTun\0", b"1"),
              comm(2, b"\0i\0T\0\0", b"\0B")], b"B"),
            ([comm(0, b"itunes\0", b"Lower"), comm(0, b"\0", b"Empty")], b"Empty"),
            ([comm(0, b"itunes\0", b"Lower"), itun], b"Lower"),
    ):
        assert id3v2_load(tag(3, b"".join(frames))).comment == expected, (frames, expected)

    # the link after the description is single-byte text in every encoding
    assert extract_link(b"\x01\xff\xfe\x16\x04\0\0 http://x.ru/ \0\0") == b"http://x.ru/"
    assert extract_link(b"\x01A\0\0\0http") == b"http"
    assert extract_link(b"\x02\x04\x16\0\0http://y") == b"http://y"
    assert extract_link(b"\x03\xd0\x96\0http://z") == b"http://z"
    assert extract_link(b"\x01ab") == b"ab" and extract_link(b"\x00\0a\0b\0") == b"a\0b"

    # the genre is transliterated with the eight fields, not trimmed
    t = id3v2_transliterated(tag(3, frame3(b"TCON", b"\0(17) \xd0\xee\xea")))
    assert t.genre == b" Rok"
    t = id3v2_transliterated(tag(3, frame3(b"TCON", b"\x01\xff\xfe\x28\x04\x30\x04")))
    assert t.genre == b"SHa"

    # a Lyrics3 block only at or after the ID3v2 tag's declared end, its fields on the trailer
    rec = b"TAG" + b"\0" * 125
    fields = b"IND00002" + b"10" + b"LYR00003abc"
    block = b"LYRICSBEGIN" + fields + b"%06d" % (11 + len(fields)) + b"LYRICS200"
    assert id3v1_load(b"audio" + block + rec).lyrics_exists
    for data in (tag(3, b"") + block + rec,                                  # after the tag
                 b"ID3\x03\0\0\0\0\0\x01" + b"x" * 10 + block + rec):
        assert id3v1_load(data).lyrics_exists
    inside = b"ID3\x09\0\0\0\0\0\x10" + b"x" * 5 + block + rec          # start 15 < 26
    assert not id3v1_load(inside).lyrics_exists
    assert run_file(inside)[:-128] == inside[:-128]
    inside = inside[:3] + b"\x03" + inside[4:]                 # the tag rewritten in its room
    assert run_file(inside)[26:-128] == inside[26:-128]
    past = b"ID3\x03\0\0\0\0\x7f\x7f" + block + rec                    # end past the file
    assert not id3v1_load(past).lyrics_exists
    for bad_fields in (b"IND00002" + b"10" + b"LYR00003ab", b"IND00002" + b"10" + b"LYR0002abc",
                       b"IND00002" + b"10" + b"LYR-0001abc", b"IND00002" + b"10LYR0000",
                       b"IND00002" + b"10" + b"XYZ00004abcd" + b"x"):
        b = b"LYRICSBEGIN" + bad_fields + b"%06d" % (11 + len(bad_fields)) + b"LYRICS200"
        h = id3v1_load(b"audio" + b + rec)
        assert (h.lyrics_exists, h.lyrics_size) == (False, 0), bad_fields
    b = b"LYRICSBEGIN" + b"XYZ00003abc" + b"000022LYRICS200"
    assert id3v1_load(b"audio" + b + rec).lyrics_exists          # any identifier walks

    # the frame "abc" and the size bytes of a rebuilt 4096-byte tag
    t = ID3v2()
    t.title = b"abc"
    out = id3v2_store(b"0123456789abcdef", t)
    assert out[10:24] == bytes.fromhex("5449543200000004000000616263")
    assert out[6:10] == bytes.fromhex("00001f76") and len(out) == 4096 + 16

    # the ID3v1 record's version byte table
    def rec(b125, b126):
        r = bytearray(b"TAG" + b"\0" * 125)
        r[97:99] = b"Hi"
        r[123:125] = b"xy"
        r[125], r[126], r[127] = b125, b126, 12
        return bytes(r)
    h = id3v1_load(rec(0, 7))
    assert (h.version, h.track, h.comment) == (2, 7, b"Hi" + b"\0" * 24 + b"xy")
    h = id3v1_load(rec(0, 0))
    assert (h.version, h.track) == (1, 0)
    h = id3v1_load(rec(32, 65))
    assert (h.version, h.track) == (2, 65)
    assert id3v1_store(rec(32, 65), h)[125:127] == b"\x00\x41"
    h = id3v1_load(rec(32, 0))
    assert (h.version, h.track) == (2, 0)
    assert id3v1_store(rec(32, 0), h)[125:127] == b"\x00\x00"
    h = id3v1_load(rec(32, 32))
    assert (h.version, h.track) == (1, 0)

    assert fix_line_breaks(b"a\rb\r\nc\nd") == b"a\r\nb\r\nc\nd"
    assert fix_line_breaks(b"\r\n\n") == b"\r\n\n" and fix_line_breaks(b"\r\r") == b"\r\n\r\n"
    return True


if __name__ == "__main__":
    if sys.argv[1:] == ["--selftest"]:
        selftest()
        print("model self-test passed")
    elif len(sys.argv) == 3:
        with open(sys.argv[1], "rb") as f:
            src = f.read()
        with open(sys.argv[2], "wb") as f:
            f.write(run_file(src))
    else:
        print(__doc__)
        sys.exit(2)
