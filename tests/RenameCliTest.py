#!/usr/bin/python3
"""Schemes and Latin file names from the outside: --scheme, --ascii, --list-schemes and
--rename on a tree of real files, then --undo, checked by names, bytes and mutagen."""
import os
import shutil
import unittest

from mutagen.id3 import ID3

from cli_case import CliCase
from tag_bytes import AUDIO, frame23, latin, record, tag

SCHEMES = ["classic", "gost-b", "icao", "bgn", "ukrainian"]


def mp3(title):
    return tag(3, [frame23("TIT2", latin(title))], padding=200) + AUDIO + record(title=title)


def tree(top):
    """Every name under `top` as bytes, relative, with the bytes of each file."""
    found = {}
    for folder, folders, files in os.walk(os.fsencode(top)):
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, os.fsencode(top))
            if os.path.isdir(path):
                found[relative] = None
            else:
                with open(path, "rb") as f:
                    found[relative] = f.read()
    return found


def title_of(path):
    return str(ID3(path, translate=False, load_v1=False)["TIT2"])


class SchemesAndRenamesTest(CliCase):
    prefix = "kavrena-rename-"

    def setUp(self):
        super().setUp()
        self.music = os.path.join(self.dir, "Музыка")

    def settings(self, text):
        folder = os.path.join(self.dir, "config", "kavrena")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "kavrena.conf"), "w", encoding="utf-8") as f:
            f.write(text)

    def write(self, relative, data):
        path = os.path.join(os.fsencode(self.music), relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def make_tree(self):
        """Cyrillic names, one in code page 1251, names that collide, a name FAT refuses."""
        self.write("Кино «Группа крови»/Ёжик.mp3".encode(), mp3("Ёжик"))
        self.write("Кино «Группа крови»/Ежик.mp3".encode(), mp3("Ежик"))
        self.write("Кино «Группа крови»/Ezhik.mp3".encode(), b"already Latin, no tags")
        self.write("Кино «Группа крови»/Диск 1/".encode() + "Щука.mp3".encode("cp1251"),
                   mp3("Щука"))
        self.write("Кино «Группа крови»/Диск 1/Что? Где.mp3".encode(), mp3("Что"))
        self.write("Кино «Группа крови»/Диск 1/Chto_ Gde.mp3".encode(), b"taken too")
        return tree(self.music)

    def test_rename_gives_latin_names_takes_none_and_undo_gives_everything_back(self):
        before = self.make_tree()
        preview = self.run_cli("-n", "-r", "--rename", "--scheme", "icao", self.music)
        self.assertEqual(preview.returncode, 0, preview.stderr)
        self.assertIn('имя файла: "Ёжик.mp3" -> "Ezhik (2).mp3"', preview.stdout)
        self.assertIn('имя файла: "Ежик.mp3" -> "Ezhik (3).mp3"', preview.stdout)
        self.assertIn('имя файла: "Щука.mp3" -> "Shchuka.mp3"', preview.stdout)
        self.assertIn('имя папки: "Диск 1" -> "Disk 1"', preview.stdout)
        self.assertEqual(tree(self.music), before)

        run = self.run_cli("-r", "--rename", "--scheme", "icao", self.music)
        self.assertEqual(run.returncode, 0, run.stderr)
        after = tree(self.music)
        album = "Kino 'Gruppa krovi'"
        expected = {album, album + "/Disk 1",
                    album + "/Ezhik.mp3", album + "/Ezhik (2).mp3", album + "/Ezhik (3).mp3",
                    album + "/Disk 1/Shchuka.mp3", album + "/Disk 1/Chto_ Gde (2).mp3",
                    album + "/Disk 1/Chto_ Gde.mp3"}
        self.assertEqual(set(after), {name.encode() for name in expected})
        # Nothing overwritten: every file is there, its audio and the Latin ones as they were.
        self.assertEqual(after[(album + "/Ezhik.mp3").encode()], b"already Latin, no tags")
        self.assertEqual(after[(album + "/Disk 1/Chto_ Gde.mp3").encode()], b"taken too")
        for name, title in (("Ezhik (2).mp3", "Ezhik"), ("Ezhik (3).mp3", "Ezhik"),
                            ("Disk 1/Shchuka.mp3", "Shchuka"), ("Disk 1/Chto_ Gde (2).mp3", "Chto")):
            path = os.path.join(self.music, album, name)
            self.assertEqual(title_of(path), title, name)
            self.assertIn(AUDIO, after[(album + "/" + name).encode()])
        self.assertFalse(os.path.exists(self.music + "/Кино «Группа крови»"))

        undo = self.run_cli("--undo")
        self.assertEqual(undo.returncode, 0, undo.stdout + undo.stderr)
        self.assertIn("возвращено имя Ёжик.mp3", undo.stdout)
        self.assertEqual(tree(self.music), before)

    def test_a_name_taken_since_is_refused_and_named_and_the_rest_undone(self):
        self.write("Ёжик.mp3".encode(), mp3("Ёжик"))
        self.write("Щука.mp3".encode(), mp3("Щука"))
        before = tree(self.music)
        self.assertEqual(self.run_cli("--rename", self.music).returncode, 0)
        self.write("Ёжик.mp3".encode(), b"a new file under the old name")
        undo = self.run_cli("--undo")
        self.assertEqual(undo.returncode, 1)
        self.assertIn("'Ogik.mp3: старое имя занято", undo.stderr)
        now = tree(self.music)
        self.assertEqual(now[b"\xd0\xa9\xd1\x83\xd0\xba\xd0\xb0.mp3"], before["Щука.mp3".encode()])
        # Refused its name, the file still has its tags back, under the name it kept.
        self.assertEqual(now[b"'Ogik.mp3"], before["Ёжик.mp3".encode()])
        self.assertEqual(now["Ёжик.mp3".encode()], b"a new file under the old name")

    def test_the_folders_given_keep_their_names(self):
        self.write("Песня.mp3".encode(), mp3("Песня"))
        os.makedirs(os.path.join(self.music, "Альбом", "Пусто"))
        run = self.run_cli("-r", "--rename", self.music, os.path.join(self.music, "Альбом"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(set(tree(self.music)),
                         {name.encode() for name in ("P'esnya.mp3", "Альбом", "Альбом/Pusto")})
        # Without -r no folder is renamed.
        self.write("Папка/Ещё.mp3".encode(), mp3("Ещё"))
        self.assertEqual(self.run_cli("--rename", os.path.join(self.music, "Папка")).returncode, 0)
        self.assertIn("Папка/'Es'h'o.mp3".encode(), tree(self.music))

    def test_the_scheme_and_ascii_come_from_the_settings_and_a_flag_wins(self):
        name = "Юлия «Щука».mp3"
        data = mp3("Юлия «Щука»")
        self.settings("scheme = icao\nrename = yes\n")
        cases = [
            ([], "Iuliia \"Shchuka\"", "Iuliia 'Shchuka'.mp3"),
            (["--scheme=classic", "--no-rename"], "YUliya «S'Huka»", name),
            (["--scheme", "classic", "--ascii", "--no-rename"], "YUliya \"S'Huka\"", name),
            (["--scheme", "bgn", "--no-rename"], "Yuliya \"Shchuka\"", name),
        ]
        for args, title, now in cases:
            with self.subTest(args=args):
                shutil.rmtree(self.music, ignore_errors=True)
                self.write(name.encode(), data)
                result = self.run_cli(*args, self.music)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.listdir(self.music), [now])
                self.assertEqual(title_of(os.path.join(self.music, now)), title)

    def test_list_schemes_and_what_the_command_line_refuses(self):
        listing = self.run_cli("--list-schemes")
        self.assertEqual(listing.returncode, 0, listing.stderr)
        lines = listing.stdout.splitlines()
        self.assertEqual([line.split()[0] for line in lines], SCHEMES)
        self.assertIn("ICAO Doc 9303", lines[2])
        self.assertIn("Юлия Щукина -> Iuliia Shchukina", lines[2])
        self.assertIn("Київ, Згорани, Юрій -> Kyiv, Zghorany, Yurii", lines[4])

        self.write("Ёж.mp3".encode(), mp3("Ёж"))
        before = tree(self.music)
        for args, message in [
            (["--scheme", "iso9", self.music], "неизвестная схема «iso9»; есть схемы: " +
             ", ".join(SCHEMES)),
            (["--scheme=", self.music], "--scheme ждёт имя схемы"),
            ([self.music, "--scheme"], "--scheme ждёт имя схемы"),
            (["--list-schemes", self.music], "--list-schemes не принимает путей"),
            (["--ascii=yes", self.music], "неизвестный параметр --ascii=yes"),
        ]:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
                self.assertEqual(tree(self.music), before)
        self.settings("scheme = iso9\n")
        result = self.run_cli("--scheme", "icao", "--rename", self.music)
        self.assertEqual(result.returncode, 0)
        self.assertIn("строка 1: непонятное значение «iso9»", result.stderr)
        self.assertIn(b"Ezh.mp3", tree(self.music))


if __name__ == "__main__":
    unittest.main()
