#!/usr/bin/python3
"""kavrena-cli.exe under Wine as a Windows user meets it: names in any script given as
arguments, folders deeper than 260 characters, files that must be rebuilt. The files are
made and checked here, on the Linux side, with mutagen; KAVRENA_CLI runs the program."""
import os
import shutil
import subprocess
import tempfile
import unittest

from mutagen.id3 import ID3

CLI = os.environ.get("KAVRENA_CLI", "")
WINE = os.environ.get("KAVRENA_WINE", "wine")
SUCCESS = "Все файлы успешно транслитированы!"
AUDIO = bytes(range(256)) * 8


def synchsafe(size):
    return bytes((size >> shift) & 0x7F for shift in (21, 14, 7, 0))


def song(title):
    """A version 2.3 tag without padding holding a code page 1251 title, audio, and an
    ID3v1 record with the same title: transliterated, the title outgrows the tag, so the
    file must be rebuilt."""
    text = title.encode("cp1251")
    frame = b"TIT2" + (len(text) + 1).to_bytes(4, "big") + b"\0\0" + b"\0" + text
    tag = b"ID3\3\0\0" + synchsafe(len(frame)) + frame
    record = b"TAG" + text.ljust(30, b"\0") + b"\0" * 30 * 2 + b"2001" + b"\0" * 30 + b"\xff"
    return tag + AUDIO + record


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, check=False, timeout=120)


def windows_path(path):
    """Wine shows the Linux root as drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def attrib(*args):
    """Wine's attrib.exe, as a user would set and look at a file's attributes."""
    result = subprocess.run([WINE, "attrib", *args], capture_output=True, check=True, timeout=60)
    return result.stdout.decode("utf-8", "replace")


def attributes(path):
    """The letters attrib shows before the path: A, S, H, R."""
    return set(attrib(windows_path(path)).split("Z:")[0]) - {" "}


class WindowsCliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kavrena-win-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def make(self, folder, name, title="Щука"):
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(song(title))
        return path

    def assert_rebuilt(self, path, title="S'Huka"):
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(ID3(path)["TIT2"].text, [title], path)
        self.assertEqual(ID3(path).version, (2, 3, 0))
        self.assertEqual(data[-125:-125 + len(title)], title.encode("ascii"))
        self.assertEqual(len(data), 4096 + len(AUDIO) + 128)
        self.assertIn(AUDIO, data)

    def assert_success(self, result, names):
        out = result.stdout.decode("utf-8")
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        for name in names:
            self.assertTrue(any(name in line and "транслитирован" in line
                                for line in out.splitlines()), (name, out))
        self.assertIn(SUCCESS, out)

    def test_names_in_cyrillic_greek_and_cjk_are_found_as_given(self):
        names = ["Ёлка — песня.mp3", "Καλημέρα κόσμε.mp3", "夜曲 周杰伦.mp3", "ümlaut ß.mp3"]
        paths = [self.make(self.dir, name) for name in names]
        result = run(*paths)
        self.assert_success(result, names)
        for path in paths:
            self.assert_rebuilt(path)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))

    def test_a_folder_quoted_with_a_closing_backslash_is_found(self):
        # cmd hands "Z:\music\" over as Z:\music" (the backslash escapes the quote), as its
        # completion of a folder name writes it.
        folder = os.path.join(self.dir, "Альбом")
        path = self.make(folder, "Песня.mp3")
        result = run(windows_path(folder) + '"')
        self.assert_success(result, ["Песня.mp3"])
        self.assert_rebuilt(path)

    def test_a_folder_in_cyrillic_is_listed_and_its_files_processed(self):
        folder = os.path.join(self.dir, "Моя музыка")
        paths = [self.make(folder, name) for name in ("Б.mp3", "а.MP3", "Ω.mp3")]
        self.make(folder, "не песня.txt")
        result = run(folder)
        self.assert_success(result, ["Б.mp3", "а.MP3", "Ω.mp3"])
        for path in paths:
            self.assert_rebuilt(path)
        self.assertNotIn("не песня.txt", result.stdout.decode("utf-8"))

    def test_a_folder_deeper_than_260_characters_is_processed_not_skipped(self):
        level = " ".join(["папка с музыкой"] * 4)
        deep = os.path.join(self.dir, *([level] * 5))
        self.assertGreater(len(deep), 300)
        path = self.make(deep, "песня.mp3")
        inner = self.make(os.path.join(deep, "ещё"), "вторая.mp3")
        result = run("--recursive", os.path.join(self.dir, level))
        self.assert_success(result, ["песня.mp3", "вторая.mp3"])
        self.assert_rebuilt(path)
        self.assert_rebuilt(inner)
        self.assertEqual(result.stdout.decode("utf-8").count("транслитирован\r\n"), 2)
        # Given by its own long path too.
        again = self.make(deep, "третья.mp3")
        self.assert_success(run(again), ["третья.mp3"])
        self.assert_rebuilt(again)

    def test_a_missing_file_fails_by_name_and_the_rest_are_done(self):
        present = self.make(self.dir, "есть.mp3")
        missing = os.path.join(self.dir, "нет такого.mp3")
        result = run(missing, present)
        self.assertEqual(result.returncode, 1)
        self.assertIn("нет такого.mp3", result.stderr.decode("utf-8"))
        # The closing lines name it too, not through the system's code page.
        self.assertIn("нет такого.mp3 — ", result.stdout.decode("utf-8"))
        self.assert_rebuilt(present)

    def test_a_rebuilt_file_keeps_hidden_and_system(self):
        path = self.make(self.dir, "скрытая.mp3")
        for flag in ("+H", "+S"):  # Wine's attrib takes one change at a time
            attrib(flag, windows_path(path))
        self.assertEqual(attributes(path), {"A", "S", "H"})
        self.assert_success(run(path), ["скрытая.mp3"])
        self.assert_rebuilt(path)
        self.assertEqual(attributes(path), {"A", "S", "H"})
        self.assertEqual(os.listdir(self.dir), ["скрытая.mp3"])

    def test_a_rebuild_is_undone_byte_for_byte(self):
        path = self.make(self.dir, "отмена.mp3")
        with open(path, "rb") as f:
            original = f.read()
        self.assert_success(run(path), ["отмена.mp3"])
        self.assert_rebuilt(path)
        undo = run("--undo")
        self.assertEqual(undo.returncode, 0, undo.stderr.decode("utf-8", "replace"))
        self.assertIn("отмена.mp3: восстановлен", undo.stdout.decode("utf-8"))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), original)
        self.assertEqual(os.listdir(self.dir), ["отмена.mp3"])

    def test_version_and_help_come_out_as_utf8(self):
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode("utf-8").splitlines()
        self.assertRegex(lines[0], r"^kavrena-cli \(Kavrena\) \d+\.\d+\.\d+\.\d+$")
        self.assertIn("без каких-либо гарантий", lines[-1])
        self.assertIn("Использование", run("--help").stdout.decode("utf-8"))

    def test_help_names_the_places_of_windows(self):
        help_text = run("--help").stdout.decode("utf-8")
        self.assertIn("%APPDATA%\\kavrena\\kavrena.conf", help_text)
        self.assertIn("%LOCALAPPDATA%\\kavrena\\journal", help_text)
        # Neither the variables of Linux nor its manual, which the .exe comes without.
        for linux in ("XDG_", "man kavrena-cli"):
            self.assertNotIn(linux, help_text)


if __name__ == "__main__":
    unittest.main()
