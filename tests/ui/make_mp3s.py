#!/usr/bin/python3
"""Writes MP3 files whose tags must be rebuilt: "NNNN Щука.mp3" in a folder.

    make_mp3s.py FOLDER COUNT [--audio BYTES]

Each file has an ID3v2.3 tag without padding whose title "Щука" (code page 1251) grows to
"S'Huka" in Latin letters, so the tag no longer fits in place, then audio frames, then an
ID3v1 record with the same title.
"""

import argparse
import os
import struct

FRAME = b"\xff\xfb\x90\x64" + b"\x55" * 413  # one MPEG-1 Layer III frame, 417 bytes


def synchsafe(size):
    return bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])


def file_bytes(audio_size):
    title = "Щука".encode("cp1251")
    text = b"\x00" + title
    frame = b"TIT2" + struct.pack(">I", len(text)) + b"\x00\x00" + text
    tag = b"ID3\x03\x00\x00" + synchsafe(len(frame)) + frame
    audio = (FRAME * (audio_size // len(FRAME) + 1))[:audio_size]
    record = b"TAG" + title.ljust(30, b"\x00") + b"\x00" * 30 * 2 + b"2024" + b"\x00" * 30 + b"\x0c"
    return tag + audio + record


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("count", type=int)
    parser.add_argument("--audio", type=int, default=4 * 417)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    content = file_bytes(args.audio)
    for index in range(args.count):
        with open(os.path.join(args.folder, f"{index:04d} Щука.mp3"), "wb") as out:
            out.write(content)


if __name__ == "__main__":
    main()
