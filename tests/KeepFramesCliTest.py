#!/usr/bin/python3
"""--keep-frames from the outside: every frame the program does not write comes back as
mutagen read it before, and the fields it writes are the same as without the option."""
import os
import shutil
import sys
import unittest

from mutagen.id3 import (APIC, ID3, PRIV, TIT1, TIT2, TOAL, TOPE, TPE1, TSIZ, TXXX, USLT)

from cli_case import CLI, CliCase
from tag_bytes import (AUDIO, deflated, frame22, frame24, latin, synchsafe, tag, unsynchronised,
                       utf16, utf8)

WRITTEN = {"TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "TCOM", "TENC", "TCOP",
           "TLAN", "WXXX"}
PICTURE = b"\xff\xd8\xff\xe0" + bytes(range(256)) * 12 + b"\xff\xd9"
LYRICS = "Слова песни\nвторая строка — с тире"


def mutagen_tags(version, path):
    tag = ID3()
    tag.add(TIT2(encoding=3, text="Песня о главном"))
    tag.add(TPE1(encoding=1, text="Хор"))
    tag.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Обложка", data=PICTURE))
    tag.add(USLT(encoding=3, lang="rus", desc="", text=LYRICS))
    tag.add(TXXX(encoding=3, desc="REPLAYGAIN_TRACK_GAIN", text="-6.50 dB"))
    tag.add(TXXX(encoding=1, desc="MusicBrainz Album Id", text="8f3b-2a"))
    tag.add(PRIV(owner="WM/MediaClassPrimaryID", data=b"\x01\x02\x00\xff\xfe"))
    tag.add(TOPE(encoding=3, text="Исполнитель оригинала"))
    tag.add(TIT1(encoding=3, text="Группа"))
    tag.add(TOAL(encoding=3, text="Альбом оригинала"))
    tag.add(TSIZ(encoding=0, text="12345"))
    with open(path, "wb") as f:
        f.write(AUDIO)
    tag.save(path, v2_version=version)


def version22_file(path):
    pic = b"\0JPG\3Cover\0" + PICTURE
    frames = [frame22("TT2", latin("Песня")), frame22("TP1", latin("Хор")),
              frame22("PIC", pic), frame22("ULT", b"\0rus\0" + LYRICS.encode("cp1251")),
              frame22("TXX", b"\0key\0value")]
    with open(path, "wb") as f:
        f.write(tag(2, frames) + AUDIO)


def version24_flags_file(path):
    """Frames with data length indicators, one unsynchronised, one compressed."""
    apic = b"\0image/jpeg\0\3\0" + PICTURE
    uslt = b"\3rus\0" + LYRICS.encode("utf-8")
    stored_apic = synchsafe(len(apic)) + unsynchronised(apic)
    stored_uslt = synchsafe(len(uslt)) + deflated(uslt)
    frames = [frame24("TIT2", utf8("Песня")),
              frame24("APIC", stored_apic, fmt=0x03),           # unsynchronised, length
              frame24("USLT", stored_uslt, fmt=0x09),           # compressed, length
              frame24("TXXX", b"\0key\0value", status=0x40),    # discard if the tag changes
              frame24("TDRL", latin("2001-02-03")),             # version 4 only
              frame24("RVA2", b"track\0\1\xff\x00\x00"),        # version 4 only
              frame24("PRIV", b"\x04encrypted", fmt=0x04)]      # encrypted: cannot be read
    with open(path, "wb") as f:
        f.write(tag(4, frames) + AUDIO)


def frames_of(path):
    """mutagen's view, version 2.4 names, one entry per frame."""
    tag = ID3(path)  # translated: version 2 names become version 3/4 ones
    return {key: frame for key, frame in tag.items()}


def content(frame):
    """What a frame says, apart from how it is encoded."""
    fields = {}
    for name in ("mime", "type", "desc", "data", "lang", "text", "owner", "url"):
        if hasattr(frame, name):
            value = getattr(frame, name)
            fields[name] = list(value) if name == "text" and not isinstance(value, str) else value
    return fields


class KeepFramesTest(CliCase):
    prefix = "kavrena-keep-"

    def setUp(self):
        super().setUp()

    def made(self, name, maker, *args):
        path = os.path.join(self.dir, name)
        maker(*args, path)
        plain = path + ".plain.mp3"
        shutil.copy(path, plain)
        return path, plain

    def check_kept(self, path, plain, expected_kept):
        before = frames_of(path)
        kept = self.run_cli("--keep-frames", path)
        self.assertEqual(kept.returncode, 0, kept.stdout + kept.stderr)
        self.assertEqual(self.run_cli("--no-journal", plain).returncode, 0)
        after = frames_of(path)
        self.assertEqual(ID3(path).version[:2], (2, 3))
        for key in expected_kept:
            self.assertIn(key, after, (key, sorted(after)))
            self.assertEqual(content(after[key]), content(before[key]), key)
        # The fields the program writes are the same with the option as without.
        written = {k: repr(f) for k, f in after.items() if k[:4] in WRITTEN}
        self.assertEqual(written, {k: repr(f) for k, f in frames_of(plain).items()
                                   if k[:4] in WRITTEN})
        self.assertIn("TIT2", written)
        return kept.stdout

    def test_version_3_and_4_frames_are_carried_as_mutagen_wrote_them(self):
        keys = ["APIC:Обложка", "USLT::rus", "TXXX:REPLAYGAIN_TRACK_GAIN",
                "TXXX:MusicBrainz Album Id", "PRIV:WM/MediaClassPrimaryID:\x01\x02\x00\xff\xfe",
                "TOPE", "TIT1", "TOAL", "TSIZ"]
        for version in (3, 4):
            with self.subTest(version=version):
                path, plain = self.made("v%d.mp3" % version, mutagen_tags, version)
                output = self.check_kept(path, plain, keys[:-1])
                if version == 3:  # mutagen's version 4 view leaves out this version 3 frame
                    self.assertEqual(ID3(path, translate=False)["TSIZ"].text, ["12345"])
                self.assertIn("сохраняются кадры", output)
                self.assertNotIn("удаляются кадры", output)

    def test_a_version_2_picture_becomes_a_version_3_one(self):
        path, plain = self.made("v22.mp3", version22_file)
        before = frames_of(path)
        self.check_kept(path, plain, ["USLT::rus", "TXXX:key"])
        picture = frames_of(path)["APIC:Cover"]
        self.assertEqual(picture.mime, "image/jpeg")
        self.assertEqual(picture.data, before["APIC:Cover"].data)
        self.assertEqual(picture.type, 3)

    def test_version_4_flags_are_undone_and_what_cannot_be_carried_is_named(self):
        path, plain = self.made("flags.mp3", version24_flags_file)
        output = self.check_kept(path, plain, ["APIC:", "TXXX:key"])
        after = frames_of(path)
        self.assertEqual(after["APIC:"].data, PICTURE)
        uslt = [frame for key, frame in after.items() if key.startswith("USLT")]
        self.assertEqual([frame.text for frame in uslt], [LYRICS])
        for name, reason in (("TDRL", "такого кадра нет в версии 2.3"),
                             ("RVA2", "такого кадра нет в версии 2.3"),
                             ("PRIV", "кадр зашифрован")):
            self.assertRegex(output, r"не сохраняются кадры: .*%s [^,]*\(%s\)" % (name, reason))
        for name in ("TDRL", "RVA2", "PRIV:"):
            self.assertFalse(any(key.startswith(name) for key in after), name)

    def test_the_setting_file_turns_it_on_and_the_flag_wins(self):
        path, plain = self.made("v3.mp3", mutagen_tags, 3)
        os.makedirs(os.path.join(self.dir, "config", "kavrena"))
        with open(os.path.join(self.dir, "config", "kavrena", "kavrena.conf"), "w") as f:
            f.write("keep-frames = yes\n")
        self.assertEqual(self.run_cli(path).returncode, 0)
        self.assertIn("APIC:Обложка", frames_of(path))
        self.assertEqual(self.run_cli("--no-keep-frames", plain).returncode, 0)
        self.assertNotIn("APIC:Обложка", frames_of(plain))

    def test_a_run_with_kept_frames_is_undone_too(self):
        path, _ = self.made("v4.mp3", mutagen_tags, 4)
        with open(path, "rb") as f:
            original = f.read()
        self.assertEqual(self.run_cli("--keep-frames", path).returncode, 0)
        self.assertEqual(self.run_cli("--undo").returncode, 0)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), original)


if __name__ == "__main__":
    if not CLI:
        sys.exit("KAVRENA_CLI must name the program to test")
    unittest.main()
