#!/usr/bin/env bash
# Regenerates the tagged MP3 fixtures in this folder from scratch.
#
# Needs these Debian packages, already installed (this script installs nothing):
#   lame, python3-mutagen (mid3v2 and the mutagen module), eyed3 (eyeD3),
#   id3v2 (id3lib's command-line tool), libc-bin (iconv), python3,
#   g++ with libid3-3.8.3-dev and gcc with libid3tag0-dev (the two small programs in
#   tools/, built here, that drive id3lib and libid3tag where no command-line tool can).
#
# Each file is tagged by a real tagger (mutagen, eyeD3, id3lib, libid3tag) so the reader is
# tested against what those tools actually write, not against our idea of a tag. The values
# and bytes each file ends up with are listed in README.md; the check at the end
# fails if a tool version writes something different from that list.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3 # Debian's Python: it sees python3-mutagen
export LC_ALL=C.UTF-8 # the Python tools decode their arguments as UTF-8

for tool in lame mid3v2 eyeD3 id3v2 iconv g++ gcc "$py"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 0.3 s of a quiet 440 Hz tone, 22.05 kHz mono; at 32 kbit/s each MP3 is ~1.5 KB.
"$py" - "$work/tone.wav" <<'EOF'
import math, struct, sys, wave
rate = 22050
samples = b"".join(struct.pack("<h", round(1000 * math.sin(2 * math.pi * 440 * i / rate)))
                   for i in range(int(rate * 0.3)))
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(samples)
EOF
lame --quiet -m m -b 32 "$work/tone.wav" "$work/clip.mp3"

g++ -O1 -o "$work/id3lib_flags" "$here/tools/id3lib_flags.cpp" -lid3
gcc -O1 -std=c99 -o "$work/libid3tag_write" "$here/tools/libid3tag_write.c" -lid3tag

fresh() { # fresh NAME: an untagged copy of the clip in this folder
    rm -f "$here/$1"
    cp "$work/clip.mp3" "$here/$1"
}

# --- mid3v2, ID3v2.4 (mid3v2 always writes 2.4, UTF-8 text) ------------------------
fresh mid3v2-v24.mp3
mid3v2 \
    --song 'Съешь же ещё этих мягких французских булок' \
    --artist 'Группа «Белые ночи»' \
    --album 'Южная ночь' \
    --track '3/12' \
    --year 2003 \
    --genre '(17)Rock' \
    --comment 'Примечание:Записано в Москве:rus' \
    --TCOM 'Пётр Чайковский' \
    --TENC 'Кодировщик Щукин' \
    --TCOP '© 2003 Студия «Север»' \
    --TLAN rus \
    --WXXX 'Сайт группы:http://example.com/belye-nochi' \
    "$here/mid3v2-v24.mp3"

# --- mid3v2, then saved as ID3v2.3 --------------------------------------------------
# mid3v2 1.3 has no option for 2.3; saving as 2.3 with an ID3v1 record is done the
# way mutagen documents it: update_to_v23(), then save(v2_version=3, v1=2).
fresh mid3v2-v23.mp3
mid3v2 \
    --song 'ЮЖНО-ЭФИОПСКИЙ ГРАЧ УВЁЛ МЫШЬ ЗА ХОБОТ НА СЪЕЗД ЯЩЕРИЦ' \
    --artist 'Хор «Берёзка»' \
    --album 'Зимний альбом ' \
    --track 7 \
    --year 1999 \
    --genre '(52)Электроника' \
    --comment ':Без описания, только текст:rus' \
    --TCOM 'Аркадий Ёлкин' \
    --TENC 'Эдуард Щукин' \
    --TCOP 'Все права защищены' \
    --TLAN 'Русский' \
    --WXXX ':http://example.com/berezka' \
    "$here/mid3v2-v23.mp3"
"$py" - "$here/mid3v2-v23.mp3" <<'EOF'
import sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
tags.update_to_v23()
tags.save(sys.argv[1], v2_version=3, v1=2)
EOF

# --- eyeD3, UTF-16 (eyeD3 writes ID3v2.4 by default) --------------------------------
fresh eyed3-utf16.mp3
eyeD3 --no-config --no-color --encoding utf16 \
    --title 'Песня о ёлке' \
    --artist 'Хор «Юность»' \
    --album 'Новогодний концерт' \
    --track 3 --track-total 12 \
    --recording-date 2004 \
    --genre 'Шансон' \
    --add-comment 'Живая запись:Комментарий:rus' \
    --composer 'Ирина Щедрина' \
    --text-frame 'TENC:Эдуард Ёлкин' \
    --text-frame 'TCOP:© 2004 Хор «Юность»' \
    --text-frame 'TLAN:rus' \
    --user-url-frame 'Страница хора:http://example.com/yunost' \
    "$here/eyed3-utf16.mp3" >/dev/null

# --- eyeD3, UTF-8, ID3v2.4, then an ASCII ID3v1 record by a second run ---------------
# -Y sets the release date (TDRL); the recording date is what becomes TDRC.
fresh eyed3-utf8.mp3
eyeD3 --no-config --no-color --encoding utf8 \
    --title 'Подмосковные вечера' \
    --artist 'Вокальный квартет «Щит»' \
    --album 'Эхо' \
    --track 7 \
    --release-year 2005 \
    --recording-date 2005-03-08 \
    --genre 13 \
    --add-comment 'Ёмкий комментарий:Отзыв:rus' \
    --composer 'Юрий Щёголев' \
    --text-frame 'TENC:Цифровая студия' \
    --text-frame 'TCOP:Правообладатель: «Эхо»' \
    --text-frame 'TLAN:rus' \
    --user-url-frame 'Ссылка:http://example.com/eho' \
    "$here/eyed3-utf8.mp3" >/dev/null
eyeD3 --no-config --no-color --v1 \
    --title 'Podmoskovnye vechera' \
    --artist 'Kvartet Shchit' \
    --album 'Ekho' \
    --track 7 \
    --release-year 2005 \
    --genre 13 \
    --comment 'Latin letters only' \
    "$here/eyed3-utf8.mp3" >/dev/null

# --- id3v2 (id3lib): Windows-1251 bytes in frames marked Latin-1 --------------------
# Under a UTF-8 locale id3v2 cannot decode Windows-1251 arguments and copies their
# bytes as they come: the tags Russian Windows taggers wrote. It drops the comment's
# description, marks TENC "discard when the file is altered", and writes ID3v1 too.
# It cannot write WXXX ("--WXXX" prints "(): " and writes nothing), so there is none.
cp1251() { printf '%s' "$1" | iconv -f UTF-8 -t CP1251; }
fresh id3v2-cp1251.mp3
id3v2 \
    --song "$(cp1251 'Калинка-малинка моя')" \
    --artist "$(cp1251 'Государственный академический хор')" \
    --album "$(cp1251 'Русские песни')" \
    --track '3/12' \
    --year 1998 \
    --genre 17 \
    --comment "$(cp1251 'Описание:Текст комментария:rus')" \
    --TCOM "$(cp1251 'Народная')" \
    --TENC "$(cp1251 'Иван Ёжиков')" \
    --TCOP "$(cp1251 '© Мелодия')" \
    --TLAN rus \
    "$here/id3v2-cp1251.mp3" >/dev/null

# --- id3v2 (id3lib) given UTF-8 -----------------------------------------------------
# It decodes the arguments and writes UTF-16 where a value is not ASCII, but keeps only
# the low bits of each letter in the comment text and in every ID3v1 field.
fresh id3v2-utf8.mp3
id3v2 \
    --song 'Ой, мороз, мороз, не морозь меня' \
    --artist 'Ансамбль «Берёзка»' \
    --album 'Песни' \
    --track 7 \
    --year 2001 \
    --genre 17 \
    --comment 'Заметка:Русский текст:rus' \
    --TCOM 'Народная' \
    --TENC 'Щукин' \
    --TCOP '© Ёлка' \
    --TLAN rus \
    "$here/id3v2-utf8.mp3" >/dev/null

# --- picture frame before the text frames -------------------------------------------
# mutagen sorts frames on save (TIT2, TPE1, ... first); this keeps them in the order
# added, so APIC comes first. That overrides mutagen 1.46 internals (_write,
# save_frame); the check below catches it if they change. Mixed encodings on purpose:
# UTF-16BE, UTF-16 with BOM, UTF-8 and Latin-1 in one ID3v2.4 tag.
fresh apic-first.mp3
"$py" - "$here/apic-first.mp3" <<'EOF'
import sys
from mutagen.id3 import (ID3, APIC, COMM, TALB, TCOM, TCON, TCOP, TDRC, TENC, TIT2,
                         TLAN, TPE1, TRCK, WXXX)
from mutagen.id3._tags import save_frame


class InOrderID3(ID3):
    def _write(self, config):
        return b"".join(save_frame(frame, config=config) for frame in self.values())


# Not a real image: a JPEG start, a comment segment and an end marker, 320 bytes.
note = b"Kavrena test picture. " * 13
jpeg = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
jpeg += b"\xff\xfe" + (len(note) + 2).to_bytes(2, "big") + note
jpeg += b"\x00" * (318 - len(jpeg)) + b"\xff\xd9"
assert len(jpeg) == 320

tags = InOrderID3()
for frame in [
    APIC(encoding=2, mime="image/jpeg", type=3, desc="Обложка", data=jpeg),
    TIT2(encoding=2, text="Утро в сосновом лесу"),
    TPE1(encoding=2, text="Ирина Шишкина"),
    TALB(encoding=2, text="Картины"),
    TRCK(encoding=0, text="5/9"),
    TDRC(encoding=0, text="2006"),
    TCON(encoding=2, text="Бардовская песня"),
    COMM(encoding=1, lang="rus", desc="Заметка", text="Картинка стоит первой"),
    TCOM(encoding=2, text="Юлий Ким"),
    TENC(encoding=3, text="Программа «Кавэ»"),
    TCOP(encoding=2, text="© 2006 Шишкина"),
    TLAN(encoding=0, text="rus"),
    WXXX(encoding=2, desc="Источник", url="http://example.com/utro"),
]:
    tags.add(frame)
tags.save(sys.argv[1], v2_version=4, v1=0)
EOF

# --- id3lib: unsynchronisation, compression, extended header (ID3v2.3) --------------
# The id3v2 tool writes the frames; it has no switch for these three, so id3lib_flags
# sets them through id3lib's own library and has it write the tag again. "я" is FF in
# Windows-1251: before a small letter (E0..FF) it makes the false sync FF Ex that
# unsynchronisation exists to break. id3lib compresses a frame only when that makes
# it smaller, so the long values are there to be compressed.
id3lib_fixture() { # id3lib_fixture NAME FLAGS
    fresh "$1"
    id3v2 \
        --song "$(cp1251 'Маяк, маяк, светит маяк, светит маяк над морем')" \
        --artist "$(cp1251 'Боярская капелла')" \
        --album "$(cp1251 'Сияние')" \
        --track '4/10' \
        --year 1987 \
        --genre 17 \
        --comment "$(cp1251 ':Земляника в поле, земляника в лесу, земляника в поле, земляника в лесу:rus')" \
        --TCOM "$(cp1251 'Владимир Маяковский')" \
        --TENC 'LAME 3.100' \
        --TCOP 'Melodiya, Moscow; Melodiya, Leningrad; Melodiya, Riga' \
        --TLAN rus \
        "$here/$1" >/dev/null
    "$work/id3lib_flags" "$2" "$here/$1"
}
id3lib_fixture id3lib-v23-unsync.mp3 unsync
id3lib_fixture id3lib-v23-compressed.mp3 compress
id3lib_fixture id3lib-v23-extended.mp3 extended
id3lib_fixture id3lib-v23-all-flags.mp3 unsync,compress,extended

# --- libid3tag: ID3v2.4 with unsynchronisation, compression and a footer ------------
# libid3tag has no command-line tool; libid3tag_write renders a tag with the library
# and puts it in front of the clip. The same frames each time, in three encodings:
# Windows-1251 bytes marked Latin-1, UTF-16 and UTF-8. The short album holds FF Ex and
# stays uncompressed, so unsynchronisation still has work in the compressed tag.
# libid3tag writes a footer only for a tag it is told will be appended; the script puts
# that tag at the start, where a footer is just as valid.
libid3tag_fixture() { # libid3tag_fixture NAME OPTIONS
    rm -f "$here/$1"
    "$work/libid3tag_write" "$2" "$work/clip.mp3" "$here/$1" \
        TIT2 latin1 "$(cp1251 'Маяк, маяк, светит маяк, светит маяк над морем')" \
        TPE1 utf16 'Боярская капелла' \
        TALB latin1 "$(cp1251 'Сияние')" \
        TRCK latin1 '4/10' \
        TDRC latin1 1987 \
        TCON latin1 Folk \
        COMM latin1 rus '' "$(cp1251 'Земляника в поле, земляника в лесу, земляника в поле, земляника в лесу')" \
        TCOM utf8 'Владимир Маяковский' \
        TENC latin1 'LAME 3.100' \
        TCOP latin1 'Melodiya, Moscow; Melodiya, Leningrad; Melodiya, Riga' \
        TLAN latin1 rus \
        WXXX utf16 'Сайт' 'http://example.com/mayak'
}
libid3tag_fixture libid3tag-v24-unsync.mp3 unsync
libid3tag_fixture libid3tag-v24-compressed.mp3 compress
libid3tag_fixture libid3tag-v24-unsync-compressed.mp3 unsync,compress
libid3tag_fixture libid3tag-v24-footer.mp3 appended,crc

# --- eyeD3: a link described in Cyrillic, in a UTF-16 WXXX (ID3v2.3) ---------------
# The link itself is Latin-1 after the UTF-16 description, as ID3v2 defines it; every
# other field is plain ASCII.
fresh eyed3-v23-wxxx.mp3
eyeD3 --no-config --no-color --to-v2.3 --encoding utf16 \
    --title 'Kalinka' \
    --artist 'Red Army Choir' \
    --album 'Songs' \
    --track 2 \
    --recording-date 1965 \
    --genre Folk \
    --add-comment 'Recorded live:Note:eng' \
    --user-url-frame 'Страница хора на сайте:http://example.com/choir/kalinka.html' \
    "$here/eyed3-v23-wxxx.mp3" >/dev/null

# --- mutagen: several comments, genres as taggers write them -------------------------
# iTunes keeps its loudness and gapless data in comments ("iTunNORM", "iTunSMPB") next
# to the user's own. mutagen puts TIT2, TPE1, TRCK, TALB, TPOS, TDRC and TCON first and
# the other frames by size, smallest first: the comments' lengths set their order. The
# 2.3 files are made of 2.3 frames (TYER) and saved as 2.3 without update_to_v23(),
# which would turn the genre "(17)" into "Rock".
fresh mutagen-comments-v23.mp3
fresh mutagen-itunes-v24.mp3
fresh mutagen-genre-utf16.mp3
"$py" - "$here" <<'EOF'
import os
import sys
from mutagen.id3 import ID3, COMM, TALB, TCON, TDRC, TENC, TIT2, TPE1, TRCK, TYER

NORM = (" 00000316 0000030F 00001F5C 00001F5B 00000000 00000000 00007A78 00007A6F"
        " 00000000 00000000")
SMPB = (" 00000000 00000210 0000098C 000000000002A3E4 00000000 00016B11 00000000"
        " 00000000 00000000 00000000 00000000 00000000")


def save(name, version, frames):
    tags = ID3()
    for frame in frames:
        tags.add(frame)
    tags.save(os.path.join(sys.argv[1], name), v2_version=version, v1=0)


# The user's comment (empty description) between one described "Отзыв" and iTunNORM.
save("mutagen-comments-v23.mp3", 3, [
    TIT2(encoding=1, text="Подмосковные вечера"),
    TPE1(encoding=1, text="Владимир Трошин"),
    TALB(encoding=1, text="Песни о Москве"),
    TRCK(encoding=1, text="1/12"),
    TYER(encoding=1, text="1956"),
    TCON(encoding=1, text="(17)"),
    COMM(encoding=1, lang="rus", desc="Отзыв", text="Хорошая запись"),
    COMM(encoding=1, lang="rus", desc="", text="Любимая песня мамы, с пластинки"),
    COMM(encoding=1, lang="eng", desc="iTunNORM", text=NORM),
    TENC(encoding=1, text="iTunes 12.9.0.164"),
])

# No comment with an empty description: the one described "Описание" stands between
# iTunNORM and iTunSMPB.
save("mutagen-itunes-v24.mp3", 4, [
    TIT2(encoding=3, text="Калинка"),
    TPE1(encoding=3, text="Ансамбль песни и пляски"),
    TALB(encoding=3, text="Русские народные песни"),
    TRCK(encoding=3, text="2"),
    TDRC(encoding=3, text="1965"),
    TCON(encoding=3, text="Rock (live)"),
    COMM(encoding=3, lang="eng", desc="iTunNORM", text=NORM),
    COMM(encoding=3, lang="rus", desc="Описание",
         text="Запись с концерта в Колонном зале Дома союзов"),
    COMM(encoding=3, lang="eng", desc="iTunSMPB", text=SMPB),
    TENC(encoding=3, text="iTunes 12.9.0.164"),
])

# A Cyrillic genre in UTF-16; the user's comment, longer than iTunNORM, after it.
save("mutagen-genre-utf16.mp3", 3, [
    TIT2(encoding=1, text="Журавли"),
    TPE1(encoding=1, text="Семён Ёлкин"),
    TALB(encoding=1, text="Лучшие песни"),
    TRCK(encoding=1, text="3"),
    TYER(encoding=1, text="1994"),
    TCON(encoding=1, text="Шансон"),
    COMM(encoding=1, lang="eng", desc="iTunNORM", text=NORM),
    COMM(encoding=1, lang="rus", desc="",
         text="Песня записана на концерте в Театре эстрады в Москве, в декабре тысяча"
              " девятьсот девяносто четвёртого года"),
    TENC(encoding=1, text="iTunes 12.9.0.164"),
])
EOF

# --- check what the tools wrote against README.md -----------------------------------
"$py" "$here/check_fixtures.py" "$here"
