#!/usr/bin/env bash
# Regenerates the tagged MP3 fixtures in this folder from scratch.
#
# Needs these Debian packages, already installed (this script installs nothing):
#   lame, python3-mutagen (mid3v2 and the mutagen module), eyed3 (eyeD3),
#   id3v2 (id3lib's command-line tool), libc-bin (iconv), python3.
#
# Each file is tagged by a real tagger (mutagen, eyeD3, id3lib) so the reader is
# tested against what those tools actually write, not against our idea of a tag. The values
# and bytes each file ends up with are listed in README.md; the check at the end
# fails if a tool version writes something different from that list.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3 # Debian's Python: it sees python3-mutagen
export LC_ALL=C.UTF-8 # the Python tools decode their arguments as UTF-8

for tool in lame mid3v2 eyeD3 id3v2 iconv "$py"; do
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

# --- check what the tools wrote against README.md -----------------------------------
"$py" "$here/check_fixtures.py" "$here"
