#!/usr/bin/python3
"""kavrena-cli against what a bad day brings: failing reads and writes, a full or read-only
disk, a file size limit, other programs changing the file mid-run, a report nobody can read.

Errors a disk gives only now and then come from a shim preloaded into the program
(FaultShim.cpp): one chosen call of pread, pwrite, copy_file_range or fsync fails, comes
back empty, or stops the program while the test plays the other program. Whatever happens,
each tag of the file is either the old one or the whole new one, and the user is told.
"""
import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "model"))
import kavrena_model as model  # noqa: E402

CLI = os.environ.get("KAVRENA_CLI", "")
SHIM = os.environ.get("KAVRENA_FAULT_SHIM", "")
SUCCESS = "Все файлы успешно транслитированы!"
READ_ERROR = "ошибка чтения"
DISK_FULL = "нет места на диске"
WRITE_ERROR = "ошибка записи"
CHANGED = "файл изменён другой программой"
LOCKED = "файл занят другой программой"
READ_ONLY_FS = "файловая система только для чтения"
TOO_LARGE = "файл превысил допустимый размер"
# Long enough for a coarse file system clock to tick between our read and another's write.
CLOCK_TICK = 0.03


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(ident, text):
    body = b"\0" + text.encode("cp1251")
    return ident + len(body).to_bytes(4, "big") + b"\0\0" + body


def tag(frames, padding=0):
    body = b"".join(frames) + b"\0" * padding
    return b"ID3\x03\0\0" + synchsafe(len(body)) + body


def lyrics_block(fields):
    body = b"LYRICSBEGIN" + b"IND00002" + b"10"
    for ident, text in fields:
        data = text.encode("cp1251")
        body += ident + b"%05d" % len(data) + data
    return body + b"%06d" % len(body) + b"LYRICS200"


def record(title):
    return (b"TAG" + title.encode("cp1251")[:30].ljust(30, b"\0") + b"\0" * 94 + b"\x0c")


def audio(size, seed=7):
    return bytes((i * 131 + seed) % 251 for i in range(size))


LONG_TITLE = "Очень длинное название этой песни о зиме"
# A title that outgrows its tag once in Latin letters, lyrics and a long title in the Lyrics3
# block: every part a lost read could drop.
REBUILT = (tag([frame(b"TIT2", "Щука"), frame(b"TPE1", "Жанна")]) + audio(60000)
           + lyrics_block([(b"ETT", LONG_TITLE), (b"LYR", "Ночь, улица, фонарь")])
           + record(LONG_TITLE))
IN_PLACE = (tag([frame(b"TIT2", "Щука"), frame(b"TPE1", "Жанна")], 300) + audio(60000)
            + lyrics_block([(b"ETT", LONG_TITLE), (b"LYR", "Ночь, улица, фонарь")])
            + record(LONG_TITLE))


def allowed_states(original):
    """The old or the whole new version of each tag."""
    return {original: "original", model.id3v2_pass(original): "ID3v2 tag written",
            model.id3v1_pass(original): "ID3v1 tag written", model.run_file(original): "complete"}


class CliSafetyTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kavrena-safety-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def make(self, data, name="song.mp3"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def environment(self, fault=None):
        env = dict(os.environ)
        if fault:
            env["KAVRENA_FAULT"] = fault
            env["LD_PRELOAD"] = SHIM
            # A program built with AddressSanitizer wants its runtime first in line.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        return env

    def run_cli(self, *args, fault=None, **kwargs):
        return subprocess.run([CLI, *args], capture_output=True, text=True, check=False,
                              env=self.environment(fault), **kwargs)

    def entries(self):
        return sorted(os.listdir(self.dir))

    def test_every_single_failing_call_leaves_each_tag_old_or_new_and_is_told(self):
        faults = [("pread", "EIO", READ_ERROR), ("pread", "short", READ_ERROR),
                  ("pwrite", "ENOSPC", DISK_FULL), ("pwrite", "EIO", WRITE_ERROR),
                  ("copy_file_range", "EIO", WRITE_ERROR), ("fsync", "EIO", WRITE_ERROR)]
        for name, original in (("rebuilt", REBUILT), ("in place", IN_PLACE)):
            states = allowed_states(original)
            for call, error, reason in faults:
                for nth in range(1, 40):
                    path = self.make(original)
                    result = self.run_cli(path, fault=f"{call}:{error}:{nth}")
                    where = (name, call, error, nth)
                    after = self.read(path)
                    self.assertIn(after, states, where)
                    self.assertEqual(self.entries(), ["song.mp3"], where)
                    if result.returncode == 0:
                        self.assertEqual(states[after], "complete", where)
                        break  # the program made fewer such calls: every one has failed once
                    self.assertEqual(result.returncode, 1, (where, result.stderr))
                    self.assertIn(reason, result.stderr, where)
                    self.assertNotEqual(result.stdout.splitlines()[-1], SUCCESS, where)
                else:
                    self.fail(f"{name}: {call} never stopped failing")

    def stopped_before_the_rename(self, path):
        """Runs the program on `path` until its first flush, which is the rebuilt copy's."""
        process = subprocess.Popen([CLI, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, env=self.environment("fsync:stop:1"))
        _, status = os.waitpid(process.pid, os.WUNTRACED)
        self.assertTrue(os.WIFSTOPPED(status), "the program never flushed a rebuilt copy")
        return process

    def test_what_another_program_does_to_the_file_mid_rebuild_is_never_undone(self):
        other = b"another program's version"

        def append(path):
            with open(path, "ab") as f:
                f.write(b"appended" * 1000)

        def overwrite(path):
            time.sleep(CLOCK_TICK)
            with open(path, "r+b") as f:
                f.seek(5000)
                f.write(b"X")

        def replace(path):
            with open(path + ".new", "wb") as f:
                f.write(other)
            os.rename(path + ".new", path)

        cases = [("appended to", append), ("overwritten", overwrite),
                 ("replaced", replace), ("removed", os.unlink)]
        for hard_link in (False, True):
            for what, act in cases:
                path = self.make(REBUILT)
                if hard_link:  # written through its own name, from a journal
                    os.link(path, os.path.join(self.dir, "second name.mp3"))
                process = self.stopped_before_the_rename(path)
                act(path)
                left = self.read(path) if os.path.exists(path) else None
                os.kill(process.pid, signal.SIGCONT)
                _, errors = process.communicate()
                where = (what, hard_link)
                self.assertEqual(process.returncode, 1, where)
                self.assertIn(CHANGED, errors, where)
                now = self.read(path) if os.path.exists(path) else None
                self.assertEqual(now, left, where)
                self.assertFalse([e for e in self.entries() if e.startswith(".kavrena-")], where)
                for entry in self.entries():
                    os.unlink(os.path.join(self.dir, entry))

        path = self.make(REBUILT)
        process = self.stopped_before_the_rename(path)
        os.kill(process.pid, signal.SIGCONT)
        process.communicate()
        self.assertEqual(process.returncode, 0)
        self.assertEqual(self.read(path), model.run_file(REBUILT))

    def test_a_file_another_program_holds_is_a_failure_not_a_skip(self):
        locks = [("flock, shared", lambda f: fcntl.flock(f, fcntl.LOCK_SH)),
                 ("flock, exclusive", lambda f: fcntl.flock(f, fcntl.LOCK_EX)),
                 ("record lock for reading", lambda f: fcntl.lockf(f, fcntl.LOCK_SH)),
                 ("record lock on a few bytes", lambda f: fcntl.lockf(f, fcntl.LOCK_EX, 10, 100))]
        for name, lock in locks:
            path = self.make(IN_PLACE)
            with open(path, "r+b") as held:
                lock(held)
                result = self.run_cli(path)
            self.assertEqual(result.returncode, 1, name)
            self.assertIn(LOCKED, result.stderr, name)
            self.assertEqual(self.read(path), IN_PLACE, name)

    def test_a_file_size_limit_is_a_write_error_not_a_killed_program(self):
        path = self.make(REBUILT)

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
        result = self.run_cli(path, preexec_fn=limit)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(TOO_LARGE, result.stderr)
        self.assertEqual(self.read(path), REBUILT)
        self.assertEqual(self.entries(), ["song.mp3"])

    def test_a_report_that_cannot_be_written_fails_the_run(self):
        path = self.make(IN_PLACE)
        for args in ([path], ["--show", path], ["--version"]):
            with open("/dev/full", "w") as full:
                result = subprocess.run([CLI, *args], stdout=full, stderr=subprocess.PIPE,
                                        text=True, check=False)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn("не удалось вывести отчёт", result.stderr, args)

    def test_one_file_is_one_line_whatever_its_name(self):
        names = {b"two\nlines.mp3": "two\\x0Alines.mp3",
                 b"latin1 \xe9t\xe9.mp3": "latin1 \\xE9t\\xE9.mp3",
                 b"back\\slash.mp3": "back\\\\slash.mp3",
                 b"tab\tand \xc2\x85next line.mp3": "tab\\x09and \\xC2\\x85next line.mp3",
                 "Песня.mp3".encode(): "Песня.mp3"}
        folder = os.fsencode(self.dir)
        for name in names:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(IN_PLACE)
        result = self.run_cli(self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        # Notes on what a store changes stand indented under their file's line.
        lines = [line for line in result.stdout.splitlines() if not line.startswith("  ")]
        self.assertEqual(len(lines), len(names) + 1)
        shown = sorted(line[len(self.dir) + 1:].rsplit(": ", 1)[0] for line in lines[:-1])
        self.assertEqual(shown, sorted(names.values()))


class PlainFileSystemTest(CliSafetyTest):
    """The same where the file system has no unnamed files, no exchange of names and no
    extended attributes, as on a player's memory card: the temporary file has a hidden name
    from the start, and the one a killed run left is cleared by the next."""

    def environment(self, fault=None):
        env = super().environment(fault or "none:none:0")
        env["KAVRENA_PLAIN_FILE_SYSTEM"] = "1"
        return env

    def test_a_killed_rebuild_leaves_a_hidden_file_the_next_run_removes(self):
        for second_name in (False, True):
            path = self.make(REBUILT)
            if second_name:
                os.link(path, os.path.join(self.dir, "second name.mp3"))
            process = subprocess.Popen([CLI, path], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL,
                                       env=self.environment("fsync:stop:1"))
            _, status = os.waitpid(process.pid, os.WUNTRACED)
            self.assertTrue(os.WIFSTOPPED(status))
            hidden = [e for e in self.entries() if e.startswith(".kavrena-")]
            self.assertEqual(len(hidden), 1, second_name)
            process.kill()
            process.wait()
            self.assertEqual(self.read(path), REBUILT, second_name)

            result = self.run_cli(path)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(self.read(path), model.run_file(REBUILT), second_name)
            self.assertFalse([e for e in self.entries() if e.startswith(".kavrena-")])
            if second_name:
                self.assertTrue(os.path.samefile(path, os.path.join(self.dir, "second name.mp3")))
            for entry in self.entries():
                os.unlink(os.path.join(self.dir, entry))


def mount(*args):
    return subprocess.run(["mount", *args], capture_output=True, check=False).returncode == 0


class SmallDiskTest(unittest.TestCase):
    """A file system of its own, to be filled up or made read-only (root only)."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kavrena-disk-")
        if os.geteuid() != 0 or not mount("-t", "tmpfs", "-o", "size=1m", "kavrena", self.dir):
            os.rmdir(self.dir)
            self.skipTest("needs root to mount a small tmpfs")

    def tearDown(self):
        subprocess.run(["umount", self.dir], check=False)
        os.rmdir(self.dir)

    def make(self, data, name="song.mp3"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def fill(self):
        try:
            with open(os.path.join(self.dir, "filler"), "wb") as f:
                while True:
                    f.write(b"\0" * 4096)
                    f.flush()
        except OSError:
            pass

    def test_a_full_disk_leaves_the_file_as_it_was_and_says_so(self):
        # Rebuilt: the copy beside it does not fit. In place: the long title in the Lyrics3
        # block grows in Latin letters past the last page of the file, and no page is free.
        big = tag([frame(b"TIT2", "Щука")]) + audio(700000) + record("Ёж")
        end = lyrics_block([(b"ETT", "Щ" * 40)]) + record("Щ" * 40)
        grows = audio(3 * 4096 - len(end)) + end
        # The ID3v1 pass still writes the rebuilt file's record, in its own place.
        cases = (("rebuilt", big, False, model.id3v1_pass(big)), ("in place", grows, True, grows))
        for name, original, fill, expected in cases:
            path = self.make(original)
            if fill:
                self.fill()
            result = subprocess.run([CLI, path], capture_output=True, text=True, check=False)
            self.assertEqual(result.returncode, 1, (name, result.stderr))
            self.assertIn(DISK_FULL, result.stderr, name)
            self.assertEqual(self.read(path), expected, name)
            self.assertFalse([e for e in os.listdir(self.dir) if e.startswith(".kavrena-")], name)
            for entry in os.listdir(self.dir):
                os.unlink(os.path.join(self.dir, entry))

    def test_an_undo_on_a_full_disk_says_so(self):
        # The undo rebuilds the file with its old, shorter tag: the copy does not fit.
        original = tag([frame(b"TIT2", "Щука")]) + audio(300000)
        path = self.make(original)
        home = tempfile.mkdtemp(prefix="kavrena-home-")
        env = dict(os.environ, XDG_STATE_HOME=home, XDG_CONFIG_HOME=home)
        try:
            run = subprocess.run([CLI, path], env=env, capture_output=True, check=False)
            self.assertEqual(run.returncode, 0, run.stderr)
            written = self.read(path)
            self.assertNotEqual(written, original)
            self.fill()
            undo = subprocess.run([CLI, "--undo"], env=env, capture_output=True, text=True,
                                  check=False)
        finally:
            shutil.rmtree(home)
        self.assertEqual(undo.returncode, 1, undo.stderr)
        self.assertIn(DISK_FULL, undo.stderr)
        self.assertEqual(self.read(path), written)

    def test_a_read_only_file_system_is_named(self):
        path = self.make(IN_PLACE)
        self.assertTrue(mount("-o", "remount,ro", self.dir))
        result = subprocess.run([CLI, path], capture_output=True, text=True, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(READ_ONLY_FS, result.stderr)
        self.assertEqual(self.read(path), IN_PLACE)


if __name__ == "__main__":
    if not CLI or not SHIM:
        sys.exit("KAVRENA_CLI and KAVRENA_FAULT_SHIM must name the program and the shim")
    unittest.main()
