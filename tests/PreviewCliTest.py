#!/usr/bin/python3
"""The dry run tells every change and every loss, file by file, and writes nothing; a
real run tells the same losses as notes."""
import os
import sys
import unittest

from cli_case import CLI, CliCase
from tag_bytes import (AUDIO, frame23, frame24, latin, lyrics3, record, tag, utf8, utf16)

KB = 1024


def apic(size):
    head = b"\0image/jpeg\0\3\0"
    return head + b"\xff\xd8" + bytes(size - len(head) - 2)


def comm(language, description, text):
    return b"\0" + language + description.encode("cp1251") + b"\0" + text.encode("cp1251")


# name, file bytes, lines the dry run must print (True: a real run prints it too, as a
# note), text it must not print
CASES = [
    ("dropped-frames",
     tag(3, [frame23("TIT2", latin("Песня")), frame23("APIC", apic(100 * KB)),
             frame23("USLT", b"\0rus\0" + bytes(6 * KB - 5))]
         + [frame23("TXXX", b"\0key%d\0value" % i) for i in range(3)]) + AUDIO,
     [('ID3v2 Title: "Песня" -> "P\'esnya"', False),
      ("ID3v2: удаляются кадры: APIC картинка 100 КБ, USLT слова песни 6 КБ, "
       "TXXX свой текст ×3 33 байт", True)],
     []),
    ("track-genre-year",
     tag(4, [frame24("TIT2", utf8("Ночь")), frame24("TRCK", latin("3/12")),
             frame24("TCON", latin("(17)Рок")), frame24("TDRC", latin("2005-03-08"))]) + AUDIO,
     [('ID3v2 Track: "3/12" -> "3"', True), ('ID3v2 Genre: "(17)Рок" -> "Rok"', True),
      ('ID3v2 Year: "2005-03-08" -> "2005"', True)],
     ["удаляются кадры"]),
    ("comment-and-link",
     tag(3, [frame23("COMM", comm(b"rus", "Примечание", "Текст")),
             frame23("WXXX", b"\0" + "Сайт".encode("cp1251") + b"\0http://example.com")])
     + AUDIO,
     [('ID3v2 Comment: "Текст" -> "T\'ekst"', False),
      ('ID3v2 Comment: пропадает описание "Примечание"; язык "rus" -> "eng"', True),
      ('ID3v2 Link: пропадает описание "Сайт"', True)],
     []),
    ("characters-readers-show-otherwise",
     tag(3, [frame23("TIT2", latin("Песня №5 — live")), frame23("TALB", utf16("«Альбом»"))])
     + AUDIO,
     [("ID3v2 Title: «№» покажут как «¹», «—» не покажут вовсе", True)],
     ["ID3v2 Album: «"]),
    ("id3v1-cut",
     AUDIO + record(title="Песня", artist="Государственный академический"),
     [("ID3v1 Artist обрезается до 30 байт: \"Gosudarstv'enniiy akad'emich'e\"", True)],
     ["Lyrics3", "ID3v1 Title обрезается"]),
    ("id3v1-kept-whole-in-lyrics3",
     AUDIO + lyrics3([("IND", b"00"),
                      ("ETT", "Очень длинное название этой песни".encode("cp1251"))])
     + record(title="Очень длинное название этой п"),
     [("ID3v1 Title: в записи первые 30 байт, целиком — в блоке Lyrics3", True),
      ("Lyrics3: поля IND ETT -> IND ETT", True)],
     ["обрезается"]),
    ("lyrics3-fields-lost-and-changed",
     AUDIO + lyrics3([("IND", b"10"), ("LYR", b"line one\rline two"), ("XYZ", b"data")])
     + record(title="Песня"),
     [("Lyrics3: поля IND LYR XYZ -> IND LYR", True),
      ("Lyrics3: пропадают поля XYZ 4 байт", True),
      ("Lyrics3 LYR: меняются пробелы по краям или переводы строк (17 байт -> 18 байт)", True),
      ('ID3v1 Title: "Песня" -> "P\'esnya"', False)],
     []),
    ("nothing-changes",
     tag(3, [frame23("TIT2", latin("Song"))]) + AUDIO,
     [("теги будут переписаны, текст не изменится", False)],
     ["ID3v2 Title"]),
]
SUMMARY = "В 2 файлах %sудалены картинки и другие кадры; в 5 файлах поля потеря%s часть текста."


class PreviewTest(CliCase):
    prefix = "kavrena-preview-"

    def setUp(self):
        super().setUp()

    def write_cases(self):
        paths = {}
        for name, data, _, _ in CASES:
            paths[name] = os.path.join(self.dir, name + ".mp3")
            with open(paths[name], "wb") as f:
                f.write(data)
        return paths

    def section(self, output, path):
        """The lines the output gives one file: its own line and the indented ones after."""
        lines = output.splitlines()
        start = next(i for i, line in enumerate(lines) if line.startswith(path + ":"))
        block = [lines[start]]
        for line in lines[start + 1:]:
            if not line.startswith("  "):
                break
            block.append(line.strip())
        return block

    def test_the_dry_run_lists_every_change_and_loss_and_writes_nothing(self):
        paths = self.write_cases()
        result = self.run_cli("-n", *paths.values())
        self.assertEqual(result.returncode, 0, result.stderr)
        for name, data, wanted, unwanted in CASES:
            with self.subTest(name):
                block = self.section(result.stdout, paths[name])
                for line, _ in wanted:
                    self.assertTrue(any(line in shown for shown in block), (line, block))
                for text in unwanted:
                    self.assertFalse(any(text in shown for shown in block), (text, block))
                with open(paths[name], "rb") as f:
                    self.assertEqual(f.read(), data)
        self.assertIn(SUMMARY % ("будут ", "ют"), result.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "state")))

    def test_a_real_run_tells_the_losses_as_notes_and_still_succeeds(self):
        paths = self.write_cases()
        result = self.run_cli(*paths.values())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[-1], "Все файлы успешно транслитированы!")
        for name, _, wanted, _ in CASES:
            with self.subTest(name):
                block = self.section(result.stdout, paths[name])
                self.assertEqual(block[0], paths[name] + ": транслитирован")
                for line, note in wanted:
                    self.assertEqual(any(line in shown for shown in block), note, (line, block))
        self.assertIn(SUMMARY % ("", "ли"), result.stdout)


if __name__ == "__main__":
    if not CLI:
        sys.exit("KAVRENA_CLI must name the program to test")
    unittest.main()
