#!/usr/bin/python3
"""Prints the ID3v2 fields of a file as an independent reader sees them.

One line per field, "name=hex", the text encoded back to Latin-1 so that it can be
compared byte for byte with the code page 1251 text the program wrote.
"""
import sys

from mutagen.id3 import ID3


def text_of(tag, frame_id):
    frames = tag.getall(frame_id)
    if not frames:
        return ""
    frame = frames[0]
    if frame_id == "WXXX":
        return frame.url
    return "\0".join(str(value) for value in frame.text)


def main(path):
    tag = ID3(path, load_v1=False, translate=False)
    print("version=%d.%d" % tag.version[:2])
    fields = ["TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "TCOM", "TENC",
              "TCOP", "TLAN", "WXXX"]
    for frame_id in fields:
        print("%s=%s" % (frame_id, text_of(tag, frame_id).encode("latin-1").hex()))
    print("frames=%s" % ",".join(sorted(frame.FrameID for frame in tag.values())))


if __name__ == "__main__":
    main(sys.argv[1])
