"""Small MP3 files built byte by byte, for the command-line tests."""
import struct
import zlib

# A short chain of MPEG frame headers with filler: enough audio for any reader.
AUDIO = (b"\xff\xfb\x90\x64" + bytes(413)) * 4


def synchsafe(value):
    return bytes([(value >> 21) & 0x7F, (value >> 14) & 0x7F, (value >> 7) & 0x7F, value & 0x7F])


def frame22(frame_id, content):
    return frame_id.encode() + struct.pack(">I", len(content))[1:] + content


def frame23(frame_id, content, flags=b"\0\0"):
    return frame_id.encode() + struct.pack(">I", len(content)) + flags + content


def frame24(frame_id, content, status=0, fmt=0):
    return frame_id.encode() + synchsafe(len(content)) + bytes([status, fmt]) + content


def tag(version, frames, padding=64, flags=0):
    body = b"".join(frames) + bytes(padding)
    return b"ID3" + bytes([version, 0, flags]) + synchsafe(len(body)) + body


def latin(text):
    return b"\0" + text.encode("cp1251")


def utf8(text):
    return b"\3" + text.encode("utf-8")


def utf16(text):
    return b"\1" + b"\xff\xfe" + text.encode("utf-16-le")


def record(title="", artist="", album="", track=0, genre=255, comment=""):
    def field(text, width):
        return text.encode("cp1251")[:width].ljust(width, b"\0")
    data = b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + b"2001"
    data += field(comment, 28) + (b"\0" + bytes([track]) if track else field("", 2))
    return data + bytes([genre])


def lyrics3(fields):
    body = b"LYRICSBEGIN" + b"".join(
        fid.encode() + b"%05d" % len(data) + data for fid, data in fields)
    return body + b"%06d" % len(body) + b"LYRICS200"


def deflated(data):
    return zlib.compress(data)


def unsynchronised(data):
    out = bytearray()
    for i, byte in enumerate(data):
        out.append(byte)
        following = data[i + 1] if i + 1 < len(data) else 0
        if byte == 0xFF and (i + 1 == len(data) or following >= 0xE0 or following == 0):
            out.append(0)
    return bytes(out)
