#!/usr/bin/python3
"""What `cmake --install` lays out, checked as a distribution would check it: the files in
their places, the desktop entry, the AppStream metainfo and the manual pages.

Usage: InstallTest.py Layout|DesktopEntry|Metainfo|ManPages. The environment names the
build: KAVRENA_BUILD, CMAKE, KAVRENA_VERSION, KAVRENA_APP_ID and KAVRENA_UI (1 or 0). A check
whose tool is missing is skipped; when every check of a class is, the exit status is 77,
which ctest shows as skipped.
"""
import atexit
import configparser
import functools
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD = os.environ.get("KAVRENA_BUILD", "")
CMAKE = os.environ.get("CMAKE", "cmake")
VERSION = os.environ.get("KAVRENA_VERSION", "")
APP_ID = os.environ.get("KAVRENA_APP_ID", "")
WITH_UI = os.environ.get("KAVRENA_UI") == "1"
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
SUCCESS = "Все файлы успешно транслитированы!"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
# Where man finds a page for each language, and what its sections are called there.
MAN_LANGUAGES = {
    "en": ("man1", "OPTIONS", "EXIT STATUS"),
    "ru": ("ru/man1", "ПАРАМЕТРЫ", "КОД ВЫХОДА"),
}

SYNOPSIS_TITLES = {"en": "SYNOPSIS", "ru": "ОБЗОР"}


@functools.cache
def prefix():
    """The build installed into a fresh folder as if into /usr; the folder's /usr."""
    root = tempfile.mkdtemp(prefix="kavrena-install-")
    atexit.register(shutil.rmtree, root, ignore_errors=True)
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", "/usr"], check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, DESTDIR=root))
    return os.path.join(root, "usr")


def installed(relative):
    return os.path.join(prefix(), relative)


def expected_files():
    files = {
        "bin/kavrena-cli",
        "share/doc/kavrena/copyright",
        "share/doc/kavrena/changelog.gz",
    }
    pages = ["kavrena-cli"]
    if WITH_UI:
        pages.append("kavrena")
        files |= {
            "bin/kavrena",
            f"share/applications/{APP_ID}.desktop",
            f"share/metainfo/{APP_ID}.metainfo.xml",
            "share/icons/hicolor/scalable/apps/kavrena.svg",
        }
        files |= {f"share/icons/hicolor/{n}x{n}/apps/kavrena.png" for n in ICON_SIZES}
    for folder, _, _ in MAN_LANGUAGES.values():
        files |= {f"share/man/{folder}/{page}.1.gz" for page in pages}
    return files


def run(program, *args, **options):
    return subprocess.run([program, *args], capture_output=True, text=True, check=False, **options)


def png_header(path):
    """(width, height, bit depth, colour type) of a PNG file."""
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">IIBB", head[16:26])


def needs(test, tool):
    if not shutil.which(tool):
        test.skipTest(f"{tool} is not installed")


class Layout(unittest.TestCase):
    def test_every_file_in_its_place_and_no_other(self):
        found = set()
        for folder, _, names in os.walk(prefix()):
            found |= {os.path.relpath(os.path.join(folder, n), prefix()) for n in names}
        self.assertEqual(found, expected_files())

    def test_installed_program_runs_on_a_tagged_file(self):
        cli = installed("bin/kavrena-cli")
        self.assertEqual(run(cli, "--version").stdout.splitlines()[0],
                         f"kavrena-cli (Kavrena) {VERSION}")
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(os.path.join(DATA, "id3v2-cp1251.mp3"), folder)
            result = run(cli, folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.splitlines()[-1], SUCCESS)

    def test_each_icon_is_drawn_at_the_size_of_its_folder(self):
        if not WITH_UI:
            self.skipTest("built without the window")
        for size in ICON_SIZES:
            path = installed(f"share/icons/hicolor/{size}x{size}/apps/kavrena.png")
            self.assertEqual(png_header(path), (size, size, 8, 6), path)  # 8-bit RGBA
        svg = ElementTree.parse(installed("share/icons/hicolor/scalable/apps/kavrena.svg"))
        self.assertEqual(svg.getroot().tag, "{http://www.w3.org/2000/svg}svg")
        width, height = svg.getroot().get("viewBox").split()[2:]
        self.assertEqual(width, height)

    def test_package_brings_the_qt_translations_the_window_loads(self):
        """dpkg-shlibdeps finds the libraries only; without Qt's Russian the window's own
        dialogs speak English."""
        if not WITH_UI:
            self.skipTest("built without the window")
        needs(self, "dpkg")
        owner = run("dpkg", "-S", "*/qt6/translations/qtbase_ru.qm")
        if owner.returncode != 0:
            self.skipTest("Qt's Russian translations are not installed here")
        package = owner.stdout.split(":")[0]
        with open(os.path.join(BUILD, "CPackConfig.cmake"), encoding="utf-8") as f:
            config = f.read()
        wanted = re.findall(r'set\(CPACK_DEBIAN_PACKAGE_(?:DEPENDS|RECOMMENDS) "([^"]*)"\)', config)
        names = {name.strip().split()[0] for field in wanted for name in field.split(",") if name.strip()}
        self.assertIn(package, names)

    def test_changelog_names_this_version_first(self):
        with gzip.open(installed("share/doc/kavrena/changelog.gz"), "rt") as f:
            self.assertEqual(f.readline().split()[:2], ["kavrena", f"({VERSION})"])


class DesktopEntry(unittest.TestCase):
    def setUp(self):
        if not WITH_UI:
            self.skipTest("built without the window")
        self.path = installed(f"share/applications/{APP_ID}.desktop")

    def test_validates(self):
        needs(self, "desktop-file-validate")
        result = run("desktop-file-validate", self.path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("error:", result.stdout)

    def test_starts_the_installed_window_on_files_and_folders(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.path, encoding="utf-8")
        group = entry["Desktop Entry"]
        program, *arguments = group["Exec"].split()
        self.assertTrue(os.access(installed(f"bin/{program}"), os.X_OK), program)
        self.assertEqual(arguments, ["%F"])  # local paths, several at once
        self.assertTrue(os.path.exists(installed(f"share/icons/hicolor/scalable/apps/{group['Icon']}.svg")))
        self.assertLessEqual({"audio/mpeg", "inode/directory"}, set(group["MimeType"].split(";")))
        for key in ("Name", "GenericName[ru]", "Comment", "Comment[ru]"):
            self.assertTrue(group.get(key), key)


class Metainfo(unittest.TestCase):
    def setUp(self):
        if not WITH_UI:
            self.skipTest("built without the window")
        self.path = installed(f"share/metainfo/{APP_ID}.metainfo.xml")

    def test_validates(self):
        needs(self, "appstreamcli")
        result = run("appstreamcli", "validate", "--no-net", self.path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_names_the_desktop_entry_and_this_release(self):
        component = ElementTree.parse(self.path).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        launchable = component.findtext("launchable")
        self.assertTrue(os.path.exists(installed(f"share/applications/{launchable}")), launchable)
        self.assertEqual(component.find("releases/release").get("version"), VERSION)


def roff_sections(path):
    """{section title: [its lines]} of a man page, with roff's escaped dashes made plain."""
    sections, lines = {}, []
    with gzip.open(path, "rt", encoding="utf-8") as f:
        for line in f.read().replace("\\-", "-").splitlines():
            if line.startswith(".SH "):
                lines = sections.setdefault(line[4:].strip('"'), [])
            else:
                lines.append(line)
    return sections


def tagged_paragraphs(lines):
    """The first line after each .TP: an option or a status."""
    return [lines[i + 1] for i, line in enumerate(lines[:-1]) if line == ".TP"]


def options_in(text):
    return set(re.findall(r"(?<![\w-])--?[A-Za-z][\w-]*", text))


class ManPages(unittest.TestCase):
    def setUp(self):
        needs(self, "man")
        self.pages = ["kavrena-cli", "kavrena"] if WITH_UI else ["kavrena-cli"]

    def page(self, name, language):
        return installed(f"share/man/{MAN_LANGUAGES[language][0]}/{name}.1.gz")

    def test_render_without_warnings(self):
        # As lintian renders them.
        env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
        for name in self.pages:
            for language in MAN_LANGUAGES:
                result = run("man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                             self.page(name, language), env=env)
                self.assertEqual((result.returncode, result.stderr), (0, ""), (name, language))
                text = run("man", "-l", self.page(name, language), env=env).stdout
                self.assertIn(f"Kavrena {VERSION}", text)

    def found_by_man(self, name, *locale):
        return run("man", "-M", installed("share/man"), *locale, "-w", name).stdout.strip()

    def test_man_finds_the_english_pages(self):
        for name in self.pages:
            self.assertEqual(self.found_by_man(name), self.page(name, "en"))

    def test_man_finds_the_russian_pages_for_a_russian_reader(self):
        locales = run("locale", "-a").stdout.split()
        russian = next((locale for locale in locales if locale.startswith("ru_RU")), None)
        if not russian:
            self.skipTest("no Russian locale is installed")
        for name in self.pages:
            self.assertEqual(self.found_by_man(name, "-L", russian), self.page(name, "ru"))

    def test_options_and_exit_statuses_are_those_of_help(self):
        help_text = run(installed("bin/kavrena-cli"), "--help").stdout
        help_options = options_in("\n".join(re.findall(r"(?m)^  +-.*?(?=  )", help_text)))
        help_statuses = set(re.findall(r"(?m)^  (\d)  ", help_text))
        self.assertTrue(help_options and help_statuses)
        for language, (_, options_title, status_title) in MAN_LANGUAGES.items():
            sections = roff_sections(self.page("kavrena-cli", language))
            man_options = options_in("\n".join(tagged_paragraphs(sections[options_title])))
            self.assertEqual(man_options, help_options, language)
            statuses = {line.split()[-1] for line in tagged_paragraphs(sections[status_title])}
            self.assertEqual(statuses, help_statuses, language)

    def test_synopsis_has_every_form_of_the_usage_lines_of_help(self):
        help_text = run(installed("bin/kavrena-cli"), "--help").stdout
        forms = options_in("\n".join(re.findall(r"(?m)^ *\S+: (kavrena-cli .*)$", help_text)))
        self.assertTrue(forms)
        for language, title in SYNOPSIS_TITLES.items():
            synopsis = roff_sections(self.page("kavrena-cli", language))[title]
            self.assertEqual(options_in("\n".join(synopsis)), forms, language)


if __name__ == "__main__":
    if not BUILD or not VERSION or not APP_ID:
        sys.exit("KAVRENA_BUILD, KAVRENA_VERSION and KAVRENA_APP_ID must describe the build")
    if len(sys.argv) != 2 or sys.argv[1] not in ("Layout", "DesktopEntry", "Metainfo", "ManPages"):
        sys.exit(__doc__)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[sys.argv[1]])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if len(result.skipped) == result.testsRun else 0)
