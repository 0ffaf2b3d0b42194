#!/usr/bin/python3
"""The job done with mutagen: every .mp3 of FOLDER, sorted by name, gets its nine text
fields transliterated and is saved as ID3v2.3 plus ID3v1.

    mutagen_job.py FOLDER
"""

import os
import sys

from mutagen.id3 import ID3, Encoding, ID3NoHeaderError

# The fields kavrena transliterates: eight texts and the genre.
FIELDS = ("TIT2", "TPE1", "TALB", "COMM", "TCOM", "TENC", "TCOP", "TLAN", "TCON")

# Never an empty replacement: a check relies on every letter leaving at least one character.
LATIN = {
    "а": "a", "б": "b", "в": "v", "г": "g", "д": "d", "е": "e", "ё": "yo", "ж": "zh",
    "з": "z", "и": "i", "й": "y", "к": "k", "л": "l", "м": "m", "н": "n", "о": "o",
    "п": "p", "р": "r", "с": "s", "т": "t", "у": "u", "ф": "f", "х": "kh", "ц": "ts",
    "ч": "ch", "ш": "sh", "щ": "shch", "ъ": "'", "ы": "y", "ь": "'", "э": "e", "ю": "yu",
    "я": "ya",
}
TABLE = str.maketrans({**LATIN, **{small.upper(): latin.capitalize()
                                   for small, latin in LATIN.items()}})


def transliterate(text, bytes_are_1251):
    # mutagen reads encoding 0 and ID3v1 text as Latin-1; Russian taggers wrote Windows-1251.
    if bytes_are_1251:
        text = text.encode("latin-1", "replace").decode("cp1251", "replace")
    return text.translate(TABLE)


def process(path):
    try:
        # Without load_v1=False the record's comment would come back as a second COMM frame.
        tags = ID3(path, v2_version=3, load_v1=False)
    except ID3NoHeaderError:
        tags = ID3()
    from_id3v1 = tags.version == (1, 1)
    for field in FIELDS:
        for frame in tags.getall(field):  # a comment is filed under "COMM:desc:lang"
            bytes_are_1251 = from_id3v1 or frame.encoding == Encoding.LATIN1
            frame.text = [transliterate(text, bytes_are_1251) for text in frame.text]
            frame.encoding = Encoding.LATIN1
    # v1=2 writes an ID3v1 record, made by mutagen from the (now Latin) ID3v2 fields.
    tags.save(path, v1=2, v2_version=3)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    names = sorted(name for name in os.listdir(folder) if name.lower().endswith(".mp3"))
    for name in names:
        process(os.path.join(folder, name))
    print(f"mutagen_job: {len(names)} files", file=sys.stderr)


if __name__ == "__main__":
    main()
