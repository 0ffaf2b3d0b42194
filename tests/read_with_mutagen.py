#!/usr/bin/python3
"""Prints the ID3v2 fields of a file as an independent reader sees them.

One line per field, "name=hex": the bytes of the text in code page 1251, so that it can
be compared byte for byte with the text the program reads and writes. A frame marked
Latin-1 gives its bytes as they are (the program's own frames, and the code page 1251
bytes Russian taggers put there); Unicode text is encoded, "?" for what 1251 lacks.
"""
import sys

from mutagen.id3 import ID3


def user_comment(frames):
    """The user's own comment: the first with an empty description, else the first
    that is not one of iTunes' own ("iTunNORM", "iTunSMPB", ...)."""
    for frame in frames:
        if frame.desc == "":
            return frame
    for frame in frames:
        if not frame.desc.startswith("iTun"):
            return frame
    return None


def bytes_of(frame, text):
    if frame.encoding == 0:
        return text.encode("latin-1")
    return text.encode("cp1251", errors="replace")


def text_of(tag, frame_id):
    frames = tag.getall(frame_id)
    frame = user_comment(frames) if frame_id == "COMM" else (frames[0] if frames else None)
    if frame is None:
        return b""
    if frame_id == "WXXX":
        return frame.url.encode("latin-1")
    return bytes_of(frame, "\0".join(str(value) for value in frame.text))


def main(path):
    tag = ID3(path, load_v1=False, translate=False)
    print("version=%d.%d" % tag.version[:2])
    fields = ["TIT2", "TPE1", "TALB", "TRCK", "TYER", "TDRC", "TCON", "COMM", "TCOM", "TENC",
              "TCOP", "TLAN", "WXXX"]
    for frame_id in fields:
        print("%s=%s" % (frame_id, text_of(tag, frame_id).hex()))
    print("frames=%s" % ",".join(sorted(frame.FrameID for frame in tag.values())))


if __name__ == "__main__":
    main(sys.argv[1])
