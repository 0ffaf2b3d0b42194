#!/usr/bin/python3
"""Writes the benchmark corpus: MP3 files with Russian tags, the same bytes on every run.

    make_corpus.py OUT                       # inplace/ and rebuild/
    make_corpus.py OUT --sets inplace-20m    # the size test only

Sets:
  inplace      2,000 files of 100 KiB: a 4,096-byte ID3v2.3 tag, audio, ID3v1
  rebuild        200 files of 5 MiB: a 5,500-byte ID3v2.3 tag with no padding, audio, ID3v1
  inplace-20m    100 files of 20 MiB: as inplace, to show time per file ignores file size

Each finished set gets a stamp file beside it, so a half-written set is never taken for a
whole one.
"""

import argparse
import os
import random
import shutil
import struct
import sys

KIB = 1024
MIB = 1024 * KIB
TAG_SIZE = 4096
APIC_FRAME_SIZE = 3000
COMMENT_LIMIT = 400
ID3V1_SIZE = 128

# MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding bit: 417 bytes a frame. A valid chain
# matters: a tagger that finds no audio scans the whole file, which would flatter us.
FRAME_HEADER = b"\xff\xfb\x90\x64"
FRAME_LENGTH = 417

# Bumped whenever the bytes written change, so run.sh regenerates an old corpus.
FORMAT = "kavrena-bench-corpus 5"

# Every file of the rebuild set must be rebuilt by every tool. A file without an ID3v2
# tag would not do: kavrena writes a tag back only where the file had one. So the tag is
# over the 4,096 bytes kavrena rewrites in place, and has no padding, so the others'
# longer Latin text cannot stay in its room either.
SETS = {
    "inplace": dict(count=2000, size=100 * KIB, id3v2="padded"),
    "rebuild": dict(count=200, size=5 * MIB, id3v2="tight"),
    "inplace-20m": dict(count=100, size=20 * MIB, id3v2="padded"),
}
TIGHT_APIC_FRAME_SIZE = 5000

# Russian letters, spaces, digits and a hyphen only: no Latin letters and no apostrophes,
# so a check can tell what a transliteration must have kept (see verify.py).
WORDS = [
    "Весна", "Звезда", "Город", "Ночь", "Любовь", "Дорога", "Песнь", "Объятия", "Ёлка",
    "Щука", "Журавли", "Чайка", "Тишина", "Юность", "Река", "Эхо", "Цветы", "Шум", "Хлеб",
    "Фонарь", "Гроза", "Ветер", "Небо", "Память", "Мечта", "Зима", "Осень", "Лето",
    "Солнце", "Берёза", "Крыша", "Дом", "Подъезд", "Вьюга", "Счастье", "Жизнь", "Разъезд",
    "над", "под", "без", "для", "синий", "белая", "старый", "последний", "первая",
    "ночной", "далёкий", "тихая", "ясный", "горячий", "щедрый", "цыганский",
]
FIRST_NAMES = ["Алексей", "Мария", "Юрий", "Татьяна", "Щедрин", "Фёдор", "Ольга",
               "Жанна", "Эдуард", "Ксения", "Цезарь", "Яков", "Людмила", "Григорий"]
LAST_NAMES = ["Смирнов", "Кузнецова", "Журавлёв", "Шевчук", "Хабенский", "Цветаева",
              "Чижов", "Ефремова", "Подъячев", "Белоусов", "Юдина", "Щербаков"]
GENRES = ["Рок", "Шансон", "Поп", "Бардовская песня", "Джаз", "Романс", "Эстрада"]
LANGUAGES = ["Русский", "русский язык"]
STUDIOS = ["Студия Восток", "Мелодия", "Север Звук", "Запись на дому", "Студия Ночь"]


def phrase(rng, low, high):
    words = [rng.choice(WORDS) for _ in range(rng.randint(low, high))]
    words[0] = words[0][0].upper() + words[0][1:]
    return " ".join(words)


def texts_for(rng, index):
    artist = f"{rng.choice(FIRST_NAMES)} {rng.choice(LAST_NAMES)}"
    return {
        "TIT2": f"{index % 97 + 1} - {phrase(rng, 2, 5)}",
        "TPE1": artist,
        "TALB": f"{phrase(rng, 1, 3)} {rng.randint(1, 3)}",
        "TCOM": f"{rng.choice(FIRST_NAMES)} {rng.choice(LAST_NAMES)}",
        "TENC": f"{rng.choice(STUDIOS)} {rng.randint(1, 99)}",
        "TCOP": f"{rng.randint(1960, 2010)} {rng.choice(STUDIOS)}",
        "TLAN": rng.choice(LANGUAGES),
        "TCON": rng.choice(GENRES),
    }


def encoded_text(rng, text, single_byte):
    # Half the frames carry Windows-1251 bytes under encoding 0, as old Russian taggers
    # wrote them; the rest are proper UTF-16 with a byte order mark. A tight tag keeps to
    # single bytes, whose Latin text only grows.
    if single_byte or rng.random() < 0.5:
        return b"\x00" + text.encode("cp1251")
    return b"\x01" + b"\xff\xfe" + text.encode("utf-16-le")


def frame(frame_id, body):
    return frame_id.encode("ascii") + struct.pack(">I", len(body)) + b"\x00\x00" + body


def syncsafe(value):
    return bytes([(value >> 21) & 0x7F, (value >> 14) & 0x7F, (value >> 7) & 0x7F, value & 0x7F])


def apic_frame(rng, size):
    picture_head = b"\x00image/jpeg\x00\x03\x00"
    picture_size = size - 10 - len(picture_head)
    picture = b"\xff\xd8\xff\xe0" + rng.randbytes(picture_size - 6) + b"\xff\xd9"
    return frame("APIC", picture_head + picture)


def id3v2_tag(rng, texts):
    frames = [frame(frame_id, encoded_text(rng, text, False)) for frame_id, text in texts.items()]
    apic = apic_frame(rng, APIC_FRAME_SIZE)
    # The comment and the padding share the slack. The padding keeps at least 350 bytes,
    # room for longer Latin text, and stays under the 1 KiB past which TagLib would shrink
    # the tag, move the audio and so leave the in-place job. The comment stays under 400
    # bytes: kavrena reads a frame's first 500 bytes and no more, so a longer one would come
    # back cut, by design. Windows-1251 rather than UTF-16, which mutagen decodes a
    # character at a time: a filler should not weigh on one tool.
    comment_head = b"\x00rus\x00"
    slack = TAG_SIZE - 10 - sum(map(len, frames)) - len(apic) - 10 - len(comment_head)
    room = rng.randint(150, min(COMMENT_LIMIT, slack - 350))
    comment = phrase(rng, 120, 120)[:room].rstrip() + "."
    frames.append(frame("COMM", comment_head + comment.encode("cp1251")))
    frames.append(apic)
    body = b"".join(frames)
    padding = TAG_SIZE - 10 - len(body)
    if not 350 <= padding < 1024:
        raise RuntimeError(f"tag body of {len(body)} bytes leaves {padding} bytes of padding")
    return b"ID3\x03\x00\x00" + syncsafe(TAG_SIZE - 10) + body + b"\x00" * padding


def tight_id3v2_tag(rng, texts):
    frames = [frame(frame_id, encoded_text(rng, text, True)) for frame_id, text in texts.items()]
    frames.append(frame("COMM", b"\x00rus\x00" + phrase(rng, 4, 8).encode("cp1251")))
    frames.append(apic_frame(rng, TIGHT_APIC_FRAME_SIZE))
    body = b"".join(frames)
    return b"ID3\x03\x00\x00" + syncsafe(len(body)) + body


def fixed(text, length):
    data = text.encode("cp1251")[:length]
    return data + b"\x00" * (length - len(data))


def id3v1_record(rng, texts, index):
    return (b"TAG" + fixed(texts["TIT2"], 30) + fixed(texts["TPE1"], 30) +
            fixed(texts["TALB"], 30) + str(rng.randint(1960, 2010)).encode("ascii") +
            fixed(phrase(rng, 1, 3), 28) + b"\x00" + bytes([index % 99 + 1]) +
            bytes([rng.choice([17, 13, 8, 255])]))


def audio(rng, length):
    data = bytearray(rng.randbytes(length))
    for offset in range(0, length - len(FRAME_HEADER) + 1, FRAME_LENGTH):
        data[offset:offset + len(FRAME_HEADER)] = FRAME_HEADER
    return data


def file_bytes(set_name, index):
    layout = SETS[set_name]
    rng = random.Random(f"{set_name}/{index}")
    texts = texts_for(rng, index)
    if layout["id3v2"] == "tight":
        texts["TIT2"] += " Щука"  # longer in Latin letters in every tool's table
    head = id3v2_tag(rng, texts) if layout["id3v2"] == "padded" else tight_id3v2_tag(rng, texts)
    tail = id3v1_record(rng, texts, index)
    body = audio(rng, layout["size"] - len(head) - len(tail))
    return head + body + tail


def write_set(out, set_name, count):
    folder = os.path.join(out, set_name)
    stamp = os.path.join(out, f"{set_name}.complete")
    expected = f"{FORMAT} {set_name} {count}\n"
    if os.path.exists(stamp) and open(stamp).read() == expected:
        print(f"make_corpus: {folder} is already there", file=sys.stderr)
        return
    if os.path.exists(stamp):
        os.remove(stamp)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for index in range(1, count + 1):
        with open(os.path.join(folder, f"track-{index:04d}.mp3"), "wb") as out_file:
            out_file.write(file_bytes(set_name, index))
    with open(stamp, "w") as stamp_file:
        stamp_file.write(expected)
    print(f"make_corpus: wrote {count} files into {folder}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", help="folder that receives one sub-folder per set")
    parser.add_argument("--sets", default="inplace,rebuild",
                        help="comma-separated: " + ", ".join(SETS) + " (default inplace,rebuild)")
    parser.add_argument("--count", type=int, help="files per set instead of the usual number")
    args = parser.parse_args()
    names = [name for name in args.sets.split(",") if name]
    for name in names:
        if name not in SETS:
            parser.error(f"unknown set {name!r}")
    for name in names:
        write_set(args.out, name, args.count or SETS[name]["count"])


if __name__ == "__main__":
    main()
