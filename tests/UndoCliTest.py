#!/usr/bin/python3
"""Undo from the outside: runs, then --undo, checked byte for byte and with mutagen."""
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import unittest

from mutagen.id3 import ID3, TIT2

from cli_case import CLI, CliCase

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
SUCCESS = "Все файлы успешно транслитированы!"


def fixtures():
    return sorted(name for name in os.listdir(DATA) if name.endswith(".mp3"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def mutagen_view(path):
    """Every frame as mutagen reads it, the ID3v1 record included."""
    try:
        tag = ID3(path, translate=False)
    except Exception as error:  # no tag at all is a view too
        return repr(error)
    return sorted((key, repr(frame)) for key, frame in tag.items())


class UndoTest(CliCase):
    prefix = "kavrena-undo-"

    def setUp(self):
        super().setUp()
        self.music = os.path.join(self.dir, "music")
        os.makedirs(self.music)

    def journal_folder(self):
        return os.path.join(self.dir, "state", "kavrena", "journal")

    def journals(self):
        folder = self.journal_folder()
        # By run name: "RUN.journal" comes before "RUN-02.journal".
        return sorted(os.listdir(folder), key=lambda name: name.split(".")[0]) \
            if os.path.isdir(folder) else []

    def copy_fixtures(self):
        for name in fixtures():
            shutil.copy(os.path.join(DATA, name), self.music)
        return {name: read(os.path.join(self.music, name)) for name in fixtures()}

    def assert_as_before(self, before, names=None):
        for name in names or before:
            path = os.path.join(self.music, name)
            self.assertEqual(read(path), before[name], name)

    def test_run_then_undo_gives_every_fixture_back_byte_for_byte(self):
        before = self.copy_fixtures()
        views = {name: mutagen_view(os.path.join(self.music, name)) for name in before}
        run = self.run_cli(self.music)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("kavrena-cli --undo", run.stdout)
        changed = [name for name in before if read(os.path.join(self.music, name)) != before[name]]
        self.assertEqual(sorted(changed), sorted(before))

        undo = self.run_cli("--undo")
        self.assertEqual(undo.returncode, 0, undo.stdout + undo.stderr)
        self.assert_as_before(before)
        for name in before:
            self.assertEqual(mutagen_view(os.path.join(self.music, name)), views[name], name)
            self.assertIn(os.path.join(self.music, name) + ": восстановлен", undo.stdout)

    def test_a_file_retagged_since_is_refused_and_left_alone(self):
        before = self.copy_fixtures()
        self.assertEqual(self.run_cli(self.music).returncode, 0)
        retagged = os.path.join(self.music, "mid3v2-v23.mp3")
        tag = ID3(retagged)
        tag.add(TIT2(encoding=3, text="Другое название"))
        tag.save(retagged, v2_version=3)
        after_retag = read(retagged)
        replaced = os.path.join(self.music, "eyed3-utf8.mp3")
        # The same bytes under the same name, but another file: a copy moved over it.
        shutil.copy(replaced, replaced + ".copy")
        os.replace(replaced + ".copy", replaced)
        replaced_bytes = read(replaced)

        undo = self.run_cli("--undo")
        self.assertEqual(undo.returncode, 1)
        self.assertEqual(read(retagged), after_retag)
        self.assertEqual(read(replaced), replaced_bytes)
        self.assertIn(retagged + ": не восстановлен: теги изменились после прогона", undo.stdout)
        self.assertIn(replaced + ": не восстановлен: под этим именем теперь другой файл",
                      undo.stdout)
        self.assertIn("не восстановлено файлов: 2 из %d" % len(before), undo.stdout)
        self.assert_as_before(before, [n for n in before
                                       if n not in ("mid3v2-v23.mp3", "eyed3-utf8.mp3")])

    def test_undo_walks_back_run_by_run_and_an_undo_can_be_undone(self):
        path = os.path.join(self.music, "song.mp3")
        shutil.copy(os.path.join(DATA, "id3v2-cp1251.mp3"), path)
        original = read(path)
        self.assertEqual(self.run_cli(path).returncode, 0)
        first = read(path)
        # A change of the user's own between the runs, outside the tags: it stays.
        from_end = 128 + 100  # in the audio, in front of the ID3v1 record
        with open(path, "r+b") as f:
            f.seek(-from_end, os.SEEK_END)
            f.write(b"\x55")
        edited = read(path)
        self.assertEqual(self.run_cli(path).returncode, 0)
        runs = self.journals()
        self.assertEqual(len(runs), 2)

        self.assertEqual(self.run_cli("--undo").returncode, 0)
        self.assertEqual(read(path), edited)
        self.assertEqual(self.run_cli("--undo").returncode, 0)
        audio_edit = len(original) - from_end
        self.assertEqual(read(path), original[:audio_edit] + b"\x55" + original[audio_edit + 1:])
        history = self.run_cli("--history").stdout
        self.assertEqual(history.count("отменён ("), 2, history)
        self.assertIn("отмена прогона " + runs[0][:-len(".journal")], history)
        nothing = self.run_cli("--undo")
        self.assertEqual(nothing.returncode, 1)
        # The runs are still there, only all undone.
        self.assertIn("нечего отменять: в журнале нет прогона, который можно отменить",
                      nothing.stderr)

        # Undoing the undo of the first run gives that run's result back.
        undo_of_first = [line.split()[0] for line in history.splitlines()
                         if "отмена прогона %s " % runs[0][:-len(".journal")] in line][0]
        redo = self.run_cli("--undo", undo_of_first)
        self.assertEqual(redo.returncode, 0, redo.stdout + redo.stderr)
        self.assertEqual(read(path), edited)

    def test_a_run_killed_midway_is_undone_for_every_file_it_wrote(self):
        source = read(os.path.join(DATA, "mid3v2-v23.mp3"))
        # A large file among small ones: rebuilt, so the kill can land inside a rebuild.
        names = ["%03d.mp3" % i for i in range(60)]
        rng = random.Random(7)
        for attempt in range(4):
            for name in os.listdir(self.music):
                os.remove(os.path.join(self.music, name))
            shutil.rmtree(os.path.join(self.dir, "state"), ignore_errors=True)
            originals = {}
            for index, name in enumerate(names):
                data = source if index % 20 else source[:-128] + os.urandom(3 << 20) + source[-128:]
                with open(os.path.join(self.music, name), "wb") as f:
                    f.write(data)
                originals[name] = data
            process = subprocess.Popen([CLI, self.music], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, env=self.env)
            time.sleep(rng.uniform(0.03, 0.2))
            process.send_signal(signal.SIGKILL)
            process.wait()
            journals = self.journals()
            if not journals:
                continue  # killed before the first file: nothing was touched
            if attempt % 2:  # a record cut short at the end, as a kill inside a write leaves
                path = os.path.join(self.journal_folder(), journals[0])
                with open(path, "ab") as f:
                    f.write(b"\x40\x00\x00\x00\x12\x34")
            undo = self.run_cli("--undo")
            self.assertEqual(undo.returncode, 0, undo.stdout + undo.stderr)
            if attempt % 2:
                self.assertIn("был прерван", undo.stdout)
            for name in names:
                self.assertEqual(read(os.path.join(self.music, name)), originals[name],
                                 (attempt, name))
            self.assertEqual(sorted(os.listdir(self.music)), names)

    def test_old_runs_are_pruned_past_the_cap_and_the_user_is_told(self):
        path = os.path.join(self.music, "song.mp3")
        shutil.copy(os.path.join(DATA, "mid3v2-v24.mp3"), path)
        for _ in range(3):
            self.assertEqual(self.run_cli(path).returncode, 0)
            time.sleep(1.05)  # runs are named by the second they start
        self.assertEqual(len(self.journals()), 3)
        sizes = [os.path.getsize(os.path.join(self.journal_folder(), j)) for j in self.journals()]
        newest = self.journals()[-1]
        os.makedirs(os.path.join(self.dir, "config", "kavrena"))
        with open(os.path.join(self.dir, "config", "kavrena", "kavrena.conf"), "w") as f:
            f.write("# a cap that holds two runs\njournal-cap = %d\n" % (sizes[-1] * 2 + 10))
        run = self.run_cli(path)
        self.assertIn("удалено старых прогонов: 2", run.stdout)
        self.assertEqual(len(self.journals()), 2)
        self.assertIn(newest, self.journals())
        # The flag wins over the file.
        run = self.run_cli("--journal-cap", "1", path)
        self.assertIn("удалено старых прогонов: 2", run.stdout)
        self.assertIn("больше предела", run.stdout)
        self.assertEqual(len(self.journals()), 1)

    def test_a_journal_that_cannot_be_written_stops_the_write(self):
        before = self.copy_fixtures()
        os.makedirs(os.path.join(self.dir, "state"))
        with open(os.path.join(self.dir, "state", "kavrena"), "w") as f:
            f.write("a file where the folder should be")
        run = self.run_cli(self.music)
        self.assertEqual(run.returncode, 1)
        self.assertIn("журнал отмены не записан", run.stderr)
        self.assert_as_before(before)
        unjournaled = self.run_cli("--no-journal", self.music)
        self.assertEqual(unjournaled.returncode, 0, unjournaled.stderr)
        self.assertNotIn("--undo", unjournaled.stdout)

    def test_a_run_on_relative_paths_is_undone_from_any_folder(self):
        before = self.copy_fixtures()
        run = subprocess.run([CLI, "."], capture_output=True, text=True, cwd=self.music,
                             env=self.env)
        self.assertEqual(run.returncode, 0, run.stderr)
        undo = subprocess.run([CLI, "--undo"], capture_output=True, text=True, cwd=self.dir,
                              env=self.env)
        self.assertEqual(undo.returncode, 0, undo.stdout + undo.stderr)
        self.assertIn(os.path.join(self.music, "apic-first.mp3") + ": восстановлен", undo.stdout)
        self.assert_as_before(before)

    def test_a_run_in_a_folder_named_with_a_new_line_is_one_line_of_the_history(self):
        folder = os.path.join(self.dir, "two\nlines")
        os.makedirs(folder)
        shutil.copy(os.path.join(DATA, "id3v2-cp1251.mp3"), folder)
        self.assertEqual(self.run_cli(folder).returncode, 0)
        history = self.run_cli("--history").stdout.splitlines()
        self.assertEqual(len(history), 2, history)  # the run, then the journal's size
        self.assertIn("two\\x0Alines", history[0])

    def test_usage_of_undo_and_history(self):
        for args in (["--undo", "a", "b"], ["--history", self.music], ["--undo", "-n"],
                     ["--journal-cap", "lots", self.music]):
            result = self.run_cli(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertEqual(result.stdout, "")
        self.assertIn("Журнал пуст", self.run_cli("--history").stdout)
        missing = self.run_cli("--undo", "20000101-000000")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("нет прогона 20000101-000000", missing.stderr)


if __name__ == "__main__":
    if not CLI:
        sys.exit("KAVRENA_CLI must name the program to test")
    unittest.main()
