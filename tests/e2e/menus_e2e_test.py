"""The top bar's menus in the real program: each menu opens under its title, and closing a design with
unsaved review changes asks first (a warning), closing only on the second Close; the top bar and the
status strip in the dark and the light theme."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb")
DESIGN = os.path.join(DATA, "altium-wifi", "sandbox-odb_wifi.tgz")
TITLE = "sandbox-odb_wifi — Tarvek++"
TOP_BAR, STRIP = 46, 26
SIDEBAR = 300  # the side panel's width in a fresh program
# Menu titles in the bar with a design open (window points): after the logo, the sidebar toggle and
# the separator.
MENUS = {"File": 168, "View": 212, "Review": 263, "Help": 318}
# Rows of the File menu below the bar (their centres, points from the window's top).
RENAME_ROW, CLOSE_ROW = 198, 267


def differs(a, b, box):
    x0, y0, x1, y1 = box
    for y in range(y0, y1, 3):
        for x in range(x0, x1, 3):
            if any(abs(p - q) > 24 for p, q in zip(a.pixel(x, y), b.pixel(x, y))):
                return True
    return False


class MenusTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {DESIGN}")
            self.skipTest(f"no test data at {DESIGN}")

    def wait_for(self, cond, what, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = cond()
            if value:
                return value
            time.sleep(0.2)
        self.fail(what)

    def start(self, x):
        app = x.start_app([os.path.abspath(DESIGN)])
        wid = x.wait_design(app, TITLE)
        return app, wid, x.geometry(wid)

    def test_each_menu_opens_under_its_title(self):
        with XServer(window_manager=True) as x:
            app, wid, (wx, wy, w, h) = self.start(x)
            x.move(wx + w // 2, wy + h // 2)
            time.sleep(0.5)
            before = x.screenshot()
            for name, mx in MENUS.items():
                x.click(wx + mx, wy + 23)
                # The menu's body shows under the bar, left-aligned with its title; looked for where it
                # covers the board, which does not change by itself.
                box = (wx + max(mx - 10, SIDEBAR + 5), wy + TOP_BAR + 8, wx + mx + 170, wy + TOP_BAR + 60)
                self.wait_for(lambda: differs(x.screenshot(), before, box), f"the {name} menu did not open")
                time.sleep(0.5)
                x.screenshot(f"menu-{name.lower()}.png")
                x.click(wx + mx, wy + 23)  # a click on its title shuts it
                self.wait_for(lambda: not differs(x.screenshot(), before, box), f"the {name} menu stayed open")
            self.assertIsNone(app.proc.poll(), app.log())

    def test_close_with_unsaved_changes_asks_first(self):
        with XServer(window_manager=True) as x:
            app, wid, (wx, wy, w, h) = self.start(x)
            # Rename the project: a review change that is not saved.
            x.click(wx + MENUS["File"], wy + 23)
            time.sleep(1.0)
            x.click(wx + MENUS["File"], wy + RENAME_ROW)
            time.sleep(1.0)
            x.key("ctrl+a")
            x.xdotool("type", "--delay", "30", "menus e2e")
            x.key("Return")
            self.wait_for(lambda: x.window_name(wid).startswith("• "), "no unsaved changes after the rename")
            unsaved = x.window_name(wid)
            x.screenshot("unsaved.png")

            # The first Close only warns: the design stays, still marked unsaved.
            x.click(wx + MENUS["File"], wy + 23)
            time.sleep(1.0)
            x.click(wx + MENUS["File"], wy + CLOSE_ROW)
            time.sleep(1.5)
            x.screenshot("close-warning.png")
            self.assertEqual(x.window_name(wid), unsaved)

            # The second Close discards the changes and closes the design.
            x.click(wx + MENUS["File"], wy + 23)
            time.sleep(1.0)
            x.click(wx + MENUS["File"], wy + CLOSE_ROW)
            self.wait_for(lambda: x.window_name(wid) == "Tarvek++", "the second Close did not close the design")
            self.assertIsNone(app.proc.poll(), app.log())

    def test_top_bar_and_status_strip_in_both_themes(self):
        with XServer(window_manager=True) as x:
            app, wid, (wx, wy, w, h) = self.start(x)
            x.move(wx + w // 2, wy + h // 2)  # a pointer position in the strip
            time.sleep(1.0)
            dark = x.screenshot("theme-dark.png")
            # The theme toggle stands left of the comments toggle at the bar's right end.
            x.click(wx + w - 8 - 28 - 8 - 14, wy + 23)
            self.wait_for(lambda: sum(x.screenshot().pixel(wx + w // 2, wy + 10)) > sum(dark.pixel(wx + w // 2, wy + 10)) + 200,
                          "the theme toggle did not switch to the light theme")
            x.move(wx + w // 2 + 10, wy + h // 2)
            time.sleep(1.0)
            x.screenshot("theme-light.png")
            self.assertIsNone(app.proc.poll(), app.log())


if __name__ == "__main__":
    unittest.main()
