"""What the command-line tests share: a folder of the test's own, where the program also
keeps its journal and reads its settings, and a way to start the program."""

import os
import shutil
import subprocess
import tempfile
import unittest

CLI = os.environ.get("KAVRENA_CLI", "")


class CliCase(unittest.TestCase):
    prefix = "kavrena-"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.prefix)
        self.env = dict(os.environ, XDG_STATE_HOME=os.path.join(self.dir, "state"),
                        XDG_CONFIG_HOME=os.path.join(self.dir, "config"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_cli(self, *args):
        return subprocess.run([CLI, *args], capture_output=True, text=True, check=False,
                              env=self.env)
