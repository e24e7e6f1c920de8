"""Opening and saving through the desktop's file chooser (a fake portal on a private session bus), a
comment that survives the project file, and the welcome screen, the preferences and the about box on
screen in both themes."""
import os
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import fake_portal  # noqa: E402
from fake_portal import uri  # noqa: E402
from harness import XServer, prefs_home  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb")
DESIGN = os.path.abspath(os.path.join(DATA, "altium-wifi", "sandbox-odb_wifi.tgz"))
TITLE = "sandbox-odb_wifi \u2014 Tarvek++"
BODY = "Check the clearance here"


def review_of(project):
    with zipfile.ZipFile(project) as z:
        return z.read("tarvekpp.json").decode("utf-8", "replace")


class DialogsTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {DESIGN}")
            self.skipTest(f"no test data at {DESIGN}")
        self.tmp = tempfile.mkdtemp(prefix="tarvek-dialogs-e2e-")
        self.chooser = fake_portal.Chooser(self.tmp)
        self.address = self.chooser.address
        self.answer, self.calls = self.chooser.answer, self.chooser.calls

    def tearDown(self):
        self.chooser.stop()

    def start(self, x, args=()):
        return x.start_app(list(args), data_home=os.path.join(self.tmp, "data"),
                           extra_env={"DBUS_SESSION_BUS_ADDRESS": self.address})

    def test_open_comment_save_close_and_reopen(self):
        project = os.path.join(self.tmp, "review.tarvekpp")
        again = os.path.join(self.tmp, "again.tarvekpp")
        with XServer(window_manager=True) as x:
            app = self.start(x)
            wid = x.wait_window("Tarvek++")
            time.sleep(3)  # the splash
            self.answer(uri(DESIGN))
            x.key("ctrl+o")
            wid = x.wait_window(TITLE, timeout=90)
            opened = self.calls()[0]
            self.assertEqual(opened["method"], "OpenFile")
            self.assertEqual(opened["title"], "Open design or project")
            self.assertTrue(opened["parent"].startswith("x11:"), opened["parent"])
            self.assertTrue(app.wait_idle(timeout=60), "the program did not settle after opening the design")
            # A point comment in the middle of the board; no name yet, so "Your name" comes first.
            x.post_point_comment(wid, BODY, "Ann", TITLE)
            # Ctrl+S asks for the file, suggesting the project's name; the title loses its mark.
            self.answer(uri(project))
            x.key("ctrl+s")
            x.wait_window(TITLE, timeout=20)
            saved = self.calls()[-1]
            self.assertEqual(saved["method"], "SaveFile")
            self.assertEqual(saved["options"]["current_name"], "sandbox-odb_wifi.tarvekpp")
            self.assertIn(BODY, review_of(project))
            self.assertIn("Ann", review_of(project))
            x.wmctrl("-i", "-c", wid)  # nothing unsaved: closes without asking
            self.assertEqual(app.wait(timeout=30), 0, app.log())

            # The project opened from the command line: saved, with the comment in its review.
            app = self.start(x, [project])
            wid = x.wait_design(app, TITLE, timeout=90)
            self.answer(uri(again))
            x.key("ctrl+shift+s")
            x._wait(lambda: os.path.exists(again), 20, "Save as wrote nothing")
            self.assertIn(BODY, review_of(again))
            self.assertEqual(x.window_name(wid), TITLE)

    def test_welcome_preferences_and_about_in_both_themes(self):
        shots = os.environ.get("TARVEK_E2E_SHOTS")
        for theme in ("Dark", "Light"):
            data = prefs_home(f"(theme:{theme})", os.path.join(self.tmp, "data-" + theme))
            with XServer(window_manager=True) as x:
                x.start_app([], data_home=data, extra_env={"DBUS_SESSION_BUS_ADDRESS": self.address})
                wid = x.wait_window("Tarvek++")
                time.sleep(4)
                gx, gy, w, h = x.geometry(wid)
                welcome = x.screenshot(f"welcome-{theme.lower()}.png")
                # The logo's blue plus marks over the card.
                blue = welcome.count(gx, gy, gx + w, gy + h // 2,
                                     lambda r, g, b: abs(r - 0x1A) < 40 and abs(g - 0x8C) < 40 and b > 200, 3)
                self.assertGreater(blue, 20)
                # File › Preferences…, the Updates group.
                x.click(gx + 128, gy + 23)
                time.sleep(1.5)
                x.click(gx + 165, gy + 204)
                time.sleep(1)
                x.screenshot(f"preferences-{theme.lower()}.png")
                x.click(gx + 414, gy + 397)  # "Updates" in the group list
                time.sleep(1)
                shot = x.screenshot(f"preferences-updates-{theme.lower()}.png")
                x.key("Escape")
                time.sleep(0.5)
                # Help › About Tarvek++.
                x.click(gx + 212, gy + 23)
                time.sleep(1.5)  # the menu fades in
                x.click(gx + 235, gy + 135)
                time.sleep(1.5)
                about = x.screenshot(f"about-{theme.lower()}.png")
                # A dialog covers the middle: the backdrop darkens the corners.
                self.assertNotEqual(welcome.pixel(gx + 5, gy + h - 60), about.pixel(gx + 5, gy + h - 60))
                self.assertTrue(shot is not None)
        self.assertTrue(shots is None or os.path.isdir(shots))


if __name__ == "__main__":
    unittest.main()
