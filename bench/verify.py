#!/usr/bin/python3
"""Checks that a tool really did the job on a copy of the corpus, so that no tool is timed
for skipping work. Compares every file of WORK with its original in CORPUS.

    verify.py transliterated CORPUS WORK [--in-place] [--new-tag] [--silent-soft-sign]
        every file has an ID3v2.3 tag at the start whose eight text fields and genre,
        and an ID3v1 record whose title, artist and album, are Latin text made from the
        Russian originals; the audio is untouched, and so is the picture unless
        --new-tag (a tool that builds its tag anew from the fields it knows, as kavrena
        does, drops the picture by design). --in-place: the tag kept its
        4,096 bytes and the file its length, i.e. nothing was moved.
        --silent-soft-sign: the soft sign may leave no letter (ICAO drops it).
    verify.py identical CORPUS WORK
        every file is byte for byte the original (the in-place floor).
    verify.py prefixed CORPUS WORK
        every file is a 4,096-byte ID3v2.3 tag followed by the whole original, with the
        original's mode bits (the rebuild floor).

Exits 1 naming the first few faults.
"""

import argparse
import os
import stat
import sys

from mutagen.id3 import ID3, Encoding, ID3NoHeaderError

# The fields kavrena transliterates: eight texts and the genre.
FIELDS = ("TIT2", "TPE1", "TALB", "COMM", "TCOM", "TENC", "TCOP", "TLAN", "TCON")
CHUNK = 1 << 20


def is_russian_letter(c):
    return "\u0410" <= c <= "\u044f" or c in "\u0401\u0451"


def skeleton_of_original(text):
    """What any letter-for-letter transliteration must keep: the characters that are not
    Russian letters, in order (the corpus has no Latin letters and no apostrophes)."""
    return "".join(c for c in text if not is_russian_letter(c))


def skeleton_of_result(text):
    return "".join(c for c in text if not (c.isascii() and (c.isalpha() or c == "'")))


def frame_texts(tags, field):
    frames = tags.getall(field) if tags is not None else []  # a comment is "COMM:desc:lang"
    if not frames:
        return None
    frame = frames[0]
    texts = [str(text) for text in frame.text]
    if frame.encoding == Encoding.LATIN1:
        # Encoding 0 carries Windows-1251 bytes in the corpus.
        texts = [t.encode("latin-1", "replace").decode("cp1251", "replace") for t in texts]
    return "\n".join(texts)


def read_id3v2(path):
    try:
        return ID3(path, translate=False, load_v1=False)
    except ID3NoHeaderError:
        return None


def tag_length(tags):
    return tags.size if tags is not None else 0


def id3v1_fields(path):
    with open(path, "rb") as f:
        f.seek(-128, os.SEEK_END)
        record = f.read(128)
    if record[:3] != b"TAG":
        return None
    return [record[start:start + 30].split(b"\x00")[0].rstrip(b" ").decode("cp1251")
            for start in (3, 33, 63)]


def same_bytes(path_a, start_a, path_b, start_b, length):
    with open(path_a, "rb") as a, open(path_b, "rb") as b:
        a.seek(start_a)
        b.seek(start_b)
        while length > 0:
            size = min(CHUNK, length)
            if a.read(size) != b.read(size):
                return False
            length -= size
    return True


SILENT_LETTERS = set()


def check_latin(where, original, result, whole):
    """`whole`: the result must keep every non-letter of the original; else (an ID3v1 field
    cut to 30 bytes) a leading part of them."""
    if not result:
        return f"{where}: empty, was {original!r}"
    if any(not c.isascii() or not c.isprintable() for c in result):
        return f"{where}: {result!r} is not plain Latin text"
    kept, had = skeleton_of_result(result), skeleton_of_original(original)
    if kept != had if whole else not had.startswith(kept):
        return f"{where}: {result!r} is no transliteration of {original!r}"
    # Every Russian letter leaves at least one Latin letter or apostrophe.
    letters = sum(is_russian_letter(c) and c not in SILENT_LETTERS for c in original)
    if sum(c.isalpha() or c == "'" for c in result) < (letters if whole else min(letters, 1)):
        return f"{where}: {result!r} lost letters of {original!r}"
    return None


def check_transliterated(original, work, in_place, new_tag):
    faults = []
    old, new = read_id3v2(original), read_id3v2(work)
    if new is None:
        return ["no ID3v2 tag at the start"]
    if new.version != (2, 3, 0):
        faults.append(f"ID3v2 version {new.version}, not 2.3")
    old_size, new_size = os.path.getsize(original), os.path.getsize(work)
    if in_place and (new.size != old.size or new_size != old_size):
        faults.append(f"not rewritten in place: tag {old.size} -> {new.size} bytes, "
                      f"file {old_size} -> {new_size} bytes")
    for field in FIELDS:
        before, after = frame_texts(old, field), frame_texts(new, field)
        if before is not None:
            faults.append(check_latin(field, before, after or "", whole=True))
        elif after is not None and not after.isascii():
            faults.append(f"{field}: {after!r} is not plain Latin text")
    old_pictures = [frame.data for frame in old.getall("APIC")] if old is not None else []
    new_pictures = [frame.data for frame in new.getall("APIC")]
    if new_tag and new_pictures:
        faults.append("a picture was kept by a tool that writes only its own fields")
    if not new_tag and old_pictures != new_pictures:
        faults.append("the picture was lost or changed")
    audio = old_size - tag_length(old) - 128
    if new_size - new.size - 128 != audio or not same_bytes(original, tag_length(old), work,
                                                             new.size, audio):
        faults.append("the audio changed")
    old_v1, new_v1 = id3v1_fields(original), id3v1_fields(work)
    if new_v1 is None:
        faults.append("no ID3v1 record at the end")
    else:
        for name, before, after in zip(("ID3v1 title", "ID3v1 artist", "ID3v1 album"),
                                       old_v1, new_v1):
            faults.append(check_latin(name, before, after, whole=False))
    return [fault for fault in faults if fault]


def check_identical(original, work):
    size = os.path.getsize(original)
    if os.path.getsize(work) != size or not same_bytes(original, 0, work, 0, size):
        return ["differs from the original"]
    return []


def check_prefixed(original, work):
    faults = []
    with open(work, "rb") as f:
        header = f.read(10)
    body = (header[6] << 21) | (header[7] << 14) | (header[8] << 7) | header[9]
    if header[:5] != b"ID3\x03\x00" or body + 10 != 4096:
        faults.append("does not start with a 4,096-byte ID3v2.3 tag")
    size = os.path.getsize(original)
    if os.path.getsize(work) != 4096 + size or not same_bytes(original, 0, work, 4096, size):
        faults.append("is not the tag followed by the whole original")
    if stat.S_IMODE(os.stat(work).st_mode) != stat.S_IMODE(os.stat(original).st_mode):
        faults.append("lost the original's mode bits")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=("transliterated", "identical", "prefixed"))
    parser.add_argument("corpus")
    parser.add_argument("work")
    parser.add_argument("--in-place", action="store_true")
    parser.add_argument("--new-tag", action="store_true")
    parser.add_argument("--silent-soft-sign", action="store_true")
    args = parser.parse_args()
    if args.silent_soft_sign:
        SILENT_LETTERS.update("Ьь")

    names = sorted(os.listdir(args.corpus))
    left = sorted(os.listdir(args.work))
    problems = []
    if left != names:
        extra = sorted(set(left) - set(names))
        missing = sorted(set(names) - set(left))
        problems.append(f"{args.work}: files differ from the corpus: extra {extra[:5]}, "
                        f"missing {missing[:5]}")
    for name in names:
        if not name.endswith(".mp3") or name not in left:
            continue
        original, work = os.path.join(args.corpus, name), os.path.join(args.work, name)
        if args.mode == "transliterated":
            faults = check_transliterated(original, work, args.in_place, args.new_tag)
        elif args.mode == "identical":
            faults = check_identical(original, work)
        else:
            faults = check_prefixed(original, work)
        problems.extend(f"{work}: {fault}" for fault in faults)
        if len(problems) >= 10:
            break
    if problems:
        for problem in problems[:10]:
            print(f"verify: {problem}", file=sys.stderr)
        sys.exit(1)
    print(f"verify: {args.work}: {len(names)} files {args.mode}", file=sys.stderr)


if __name__ == "__main__":
    main()
