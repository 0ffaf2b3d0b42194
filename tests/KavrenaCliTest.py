#!/usr/bin/python3
"""kavrena-cli from the outside: real files in, checked with mutagen and by their bytes."""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from mutagen.id3 import ID3

CLI = os.environ.get("KAVRENA_CLI", "")
VERSION = os.environ.get("KAVRENA_VERSION", "")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
SUCCESS = "Все файлы успешно транслитированы!"
RUSSIAN = set("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя")
TEXT_FRAMES = ["TIT2", "TPE1", "TALB", "TCON", "COMM", "TCOM", "TENC", "TCOP", "TLAN"]


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, check=False)


def audio_of(data):
    """The bytes between the ID3v2 tag and the ID3v1 record."""
    start = 0
    if data[:3] == b"ID3":
        size = 0
        for byte in data[6:10]:
            size = (size << 7) | (byte & 0x7F)
        start = 10 + size + (10 if data[5] & 0x10 else 0)
    end = len(data) - 128 if data[-128:-125] == b"TAG" else len(data)
    return data[start:end]


def fixtures():
    return sorted(name for name in os.listdir(DATA) if name.endswith(".mp3"))


class CliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kavrena-cli-")
        # Runs journal into the state folder: one of the test's own.
        os.environ["XDG_STATE_HOME"] = os.path.join(self.dir, ".state")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def copy_fixtures(self, folder=None):
        folder = folder or self.dir
        os.makedirs(folder, exist_ok=True)
        for name in fixtures():
            shutil.copy(os.path.join(DATA, name), folder)
        return folder

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_every_russian_letter_is_replaced_and_the_audio_kept(self):
        self.copy_fixtures()
        result = run(self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[-1], SUCCESS)
        # One line a file; what a file loses besides its letters follows it, indented.
        self.assertEqual([line for line in lines if line.startswith(self.dir)],
                         [os.path.join(self.dir, name) + ": транслитирован" for name in fixtures()])
        for name in fixtures():
            before = self.read(os.path.join(DATA, name))
            after = self.read(os.path.join(self.dir, name))
            self.assertEqual(audio_of(after), audio_of(before), name)
            tag = ID3(os.path.join(self.dir, name), load_v1=False, translate=False)
            self.assertEqual(tag.version[:2], (2, 3), name)
            for frame_id in TEXT_FRAMES:
                for frame in tag.getall(frame_id):
                    text = "".join(str(t) for t in frame.text).encode("latin-1").decode("cp1251")
                    self.assertFalse(RUSSIAN & set(text), (name, frame_id, text))
            if after[-128:-125] == b"TAG":
                record = after[-125:-32].decode("cp1251", errors="replace")
                self.assertFalse(RUSSIAN & set(record), (name, record))

    def test_dry_run_and_show_write_nothing(self):
        self.copy_fixtures()
        before = {name: self.read(os.path.join(self.dir, name)) for name in fixtures()}
        for option in ("--dry-run", "-n", "--show"):
            result = run(option, self.dir)
            self.assertEqual(result.returncode, 0, result.stderr)
            for name in fixtures():
                self.assertEqual(self.read(os.path.join(self.dir, name)), before[name], (option, name))
        dry = run("-n", os.path.join(self.dir, "id3v2-cp1251.mp3")).stdout
        self.assertIn('ID3v2 Title: "Калинка-малинка моя" -> "Kalinka-malinka moya"', dry)
        shown = run("--show", os.path.join(self.dir, "eyed3-utf8.mp3")).stdout
        self.assertIn('Title: "Подмосковные вечера"', shown)
        self.assertIn('Title: "Podmoskovnye vechera"', shown)

    def test_folders_give_their_mp3_files_by_name_and_subfolders_with_r(self):
        music = os.path.join(self.dir, "Моя музыка")
        sub = os.path.join(music, "а подпапка")
        os.makedirs(sub)
        for folder, name in [(music, "б песня.MP3"), (music, "а песня.mp3"), (music, "notes.txt"),
                             (sub, "в.Mp3")]:
            shutil.copy(os.path.join(DATA, "id3v2-cp1251.mp3"), os.path.join(folder, name))
        flat = run(music)
        self.assertEqual(flat.returncode, 0, flat.stderr)
        self.assertEqual([line.split(": ")[0] for line in flat.stdout.splitlines()
                          if line.startswith(self.dir)],
                         [os.path.join(music, "а песня.mp3"), os.path.join(music, "б песня.MP3")])
        deep = run("-rn", music)
        self.assertEqual(deep.returncode, 0, deep.stderr)
        self.assertIn(os.path.join(sub, "в.Mp3"), deep.stdout)
        self.assertNotIn("notes.txt", deep.stdout)

    def test_a_failure_is_told_and_the_run_goes_on(self):
        self.copy_fixtures()
        locked_path = os.path.join(self.dir, "apic-first.mp3")
        original = self.read(locked_path)
        with open(locked_path, "rb+") as locked:
            fcntl.flock(locked, fcntl.LOCK_EX | fcntl.LOCK_NB)
            result = run(self.dir, os.path.join(self.dir, "missing.mp3"))
        self.assertEqual(result.returncode, 1)
        self.assertNotEqual(result.stdout.splitlines()[-1], SUCCESS)
        self.assertIn("Файлов с ошибками: 2 из %d" % (len(fixtures()) + 1), result.stdout)
        self.assertIn("apic-first.mp3", result.stderr)
        self.assertIn("missing.mp3: файл не найден", result.stderr)
        self.assertEqual(self.read(locked_path), original)
        self.assertNotEqual(self.read(os.path.join(self.dir, "eyed3-utf8.mp3")),
                            self.read(os.path.join(DATA, "eyed3-utf8.mp3")))

    def test_a_tag_size_with_a_top_bit_set_fails_the_file_and_keeps_its_audio(self):
        # 352 bytes of tag whose size bytes, taken whole, reach 16 KB into the audio
        title = "Жук".encode("cp1251")
        frame = b"TIT2" + (len(title) + 1).to_bytes(4, "big") + b"\0\0\0" + title
        tag = b"ID3\3\0\0" + bytes([0, 0, 0x80, 0]) + frame + bytes(342 - len(frame))
        audio = bytes(range(256)) * 80
        record = b"TAG" + title + bytes(124 - len(title)) + b"\x0c"
        path = os.path.join(self.dir, "song.mp3")
        with open(path, "wb") as f:
            f.write(tag + audio + record)
        result = run(path)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("song.mp3", result.stderr)
        after = self.read(path)
        self.assertEqual(after[:-128], tag + audio)
        self.assertEqual(after[-128:-125] + after[-125:-122], b"TAGJuk")

    def test_usage_errors_touch_nothing(self):
        self.copy_fixtures()
        for args in ([], ["--bogus", self.dir], ["-x", self.dir], ["--dry-run", "--show", self.dir]):
            result = run(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn("Использование: kavrena-cli", result.stderr)
            self.assertIn("kavrena-cli --help", result.stderr)
            self.assertEqual(result.stdout, "")
        for name in fixtures():
            self.assertEqual(self.read(os.path.join(self.dir, name)), self.read(os.path.join(DATA, name)))

    def test_help_and_version_follow_gnu_conventions(self):
        version = run("--version")
        self.assertEqual((version.returncode, version.stderr), (0, ""))
        lines = version.stdout.splitlines()
        self.assertEqual(lines[0], f"kavrena-cli (Kavrena) {VERSION}")
        self.assertRegex(lines[1], r"^Copyright \(C\) \d{4} \S")
        self.assertIn("без каких-либо гарантий", version.stdout)
        self.assertEqual(run("-V").stdout, version.stdout)

        help_text = run("--help")
        self.assertEqual((help_text.returncode, help_text.stderr), (0, ""))
        lines = help_text.stdout.splitlines()
        self.assertEqual(lines[0], "Использование: kavrena-cli [ПАРАМЕТР]... ПУТЬ...")
        for option in ("-n, --dry-run", "--show", "-r, --recursive", "-h, --help", "-V, --version"):
            self.assertRegex(help_text.stdout, rf"(?m)^  +{option}  ")
        for status in "012":
            self.assertRegex(help_text.stdout, rf"(?m)^  {status}  \S")
        self.assertRegex(lines[-1], r"<[^@\s]+@[^>\s]+>\.$")  # where to report problems
        self.assertEqual(run("-h").stdout, help_text.stdout)

if __name__ == "__main__":
    if not CLI or not VERSION:
        sys.exit("KAVRENA_CLI must name the program to test, KAVRENA_VERSION its version")
    unittest.main()
