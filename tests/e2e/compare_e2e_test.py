"""Comparing with a revision that is an unpacked ODB++ folder, in the real program: File › "Compare with a
folder…" asks the file chooser for a folder (here a stand-in for zenity on PATH, the desktop portal being
out of reach), and the chosen folder is compared with the open design: the board splits in two halves
under a divider and the right-hand panel lists the changes."""
import os
import stat
import sys
import tarfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb", "altium-pc4-sodimm")
BEFORE = os.path.join(DATA, "sandbox-odb_pc4.tgz")
AFTER = os.path.join(DATA, "PC4-SODIMM-RevB.tgz")
TITLE = "sandbox-odb_pc4 — Tarvek++"
FILE_MENU = 168  # the File menu's title in the bar with a design open (window points)
COMPARE_FOLDER_ROW = 160  # the centre of the File menu's "Compare with a folder…" row
SIDEBAR = 300


def divider_columns(shot, x0, x1, y0, y1):
    """Columns that are pure white from y0 to y1 (every 8th row): the split's divider line."""
    rows = range(y0, y1, 8)
    return [x for x in range(x0, x1) if all(shot.pixel(x, y) == (255, 255, 255) for y in rows)]


class CompareTest(unittest.TestCase):
    def setUp(self):
        for path in (BEFORE, AFTER):
            if not os.path.exists(path):
                if os.environ.get("CI"):
                    self.fail(f"missing test data {path}")
                self.skipTest(f"no test data at {path}")

    def wait_for(self, cond, what, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = cond()
            if value:
                return value
            time.sleep(0.3)
        self.fail(what)

    def test_compare_with_a_folder(self):
        with XServer(window_manager=True) as x:
            # The later revision as an unpacked folder, and a chooser that picks it.
            with tarfile.open(AFTER) as t:
                safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
                t.extractall(os.path.join(x.tmp, "revision"), **safe)
            folder = os.path.join(x.tmp, "revision", "PC4-SODIMM-RevB")
            bin_dir = os.path.join(x.tmp, "bin")
            os.makedirs(bin_dir)
            asked = os.path.join(x.tmp, "asked.txt")
            chooser = os.path.join(bin_dir, "zenity")
            with open(chooser, "w") as f:
                f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > "{asked}"\nprintf "%s\\n" "{folder}"\n')
            os.chmod(chooser, os.stat(chooser).st_mode | stat.S_IXUSR)
            env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", ""),
                   "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(x.tmp, "no-bus")}

            app = x.start_app([os.path.abspath(BEFORE)], extra_env=env)
            wid = x.wait_design(app, TITLE)
            wx, wy, w, h = x.geometry(wid)
            # Above the divider's handle, which sits at the view's middle, and below its labels.
            box = (wx + SIDEBAR, wx + w, wy + 120, wy + h // 2 - 60)
            self.assertEqual(divider_columns(x.screenshot(), *box), [], "a divider before comparing")

            x.click(wx + FILE_MENU, wy + 23)
            time.sleep(1.0)
            x.screenshot("compare-file-menu.png")
            x.click(wx + FILE_MENU + 40, wy + COMPARE_FOLDER_ROW)
            self.wait_for(lambda: os.path.exists(asked), "the folder chooser was not asked")
            with open(asked) as f:
                args = f.read().split("\n")
            self.assertIn("--directory", args)
            self.assertIn("--title=Compare with an ODB++ folder", args)

            # The revision opens on the job thread; then the board splits under a divider.
            columns = self.wait_for(lambda: divider_columns(x.screenshot(), *box), "the board did not split")
            self.assertLessEqual(max(columns) - min(columns), 3, columns)
            app.wait_idle()
            x.screenshot("compare-split.png")
            self.assertIsNone(app.proc.poll(), app.log())


if __name__ == "__main__":
    unittest.main()
