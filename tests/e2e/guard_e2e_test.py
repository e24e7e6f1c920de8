"""A review is never lost and every failure is told, with the real program and a file chooser that takes
its time (a fake portal on a private session bus): opening another design over unsaved changes asks
first, a failed Save as shows its toast after the dialog, and what is typed into the window while the
chooser is open changes nothing."""
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import fake_portal  # noqa: E402
from fake_portal import uri  # noqa: E402
from harness import XServer  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb")
DESIGN = os.path.abspath(os.path.join(DATA, "altium-wifi", "sandbox-odb_wifi.tgz"))
TITLE = "sandbox-odb_wifi \u2014 Tarvek++"
BODY = "Check the clearance here"
# The close question's "Cancel" from the window's centre (the dialog is centred; 1 point = 1 pixel).
CANCEL = (31, 37)


def review_of(project):
    with zipfile.ZipFile(project) as z:
        return z.read("tarvekpp.json").decode("utf-8", "replace")


def prefs_of(data_home):
    import json
    with open(os.path.join(data_home, "tarvekpp", "state.json")) as f:
        return json.load(f).get("tarvekpp.prefs", "")


class GuardTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {DESIGN}")
            self.skipTest(f"no test data at {DESIGN}")
        self.tmp = tempfile.mkdtemp(prefix="tarvek-guard-e2e-")
        self.data = os.path.join(self.tmp, "data")
        self.chooser = fake_portal.Chooser(self.tmp)

    def tearDown(self):
        self.chooser.stop()

    def start(self, x):
        app = x.start_app([DESIGN], data_home=self.data,
                          extra_env={"DBUS_SESSION_BUS_ADDRESS": self.chooser.address})
        return app, x.wait_design(app, TITLE, timeout=90)

    def wait_call(self, x, n):
        """Until the chooser was asked `n` times; its last request."""
        return x._wait(lambda: len(self.chooser.calls()) >= n and self.chooser.calls()[n - 1], 20,
                       "the file chooser was not asked")

    def comment(self, x, app, wid):
        """A point comment by "Ann" in the middle of the board: the review has unsaved changes."""
        x.post_point_comment(wid, BODY, "Ann", TITLE)
        self.assertTrue(app.wait_idle(timeout=30))

    def test_ctrl_o_over_unsaved_changes_asks_and_cancel_keeps_the_comment(self):
        project = os.path.join(self.tmp, "kept.tarvekpp")
        with XServer(window_manager=True) as x:
            app, wid = self.start(x)
            self.comment(x, app, wid)
            gx, gy, w, h = x.geometry(wid)
            before = x.screenshot()
            # Another design is chosen and read; it waits for the answer to the close question.
            self.chooser.answer(uri(DESIGN))
            x.key("ctrl+o")
            self.wait_call(x, 1)
            time.sleep(3)
            self.assertTrue(app.wait_idle(timeout=90))
            asked = x.screenshot("close-question-ctrl-o.png")
            # The backdrop darkens the window: the question is up, and the review is still the old one.
            self.assertNotEqual(before.pixel(gx + 5, gy + h - 60), asked.pixel(gx + 5, gy + h - 60))
            self.assertEqual(x.window_name(wid), "\u2022 " + TITLE)
            x.click(gx + w // 2 + CANCEL[0], gy + h // 2 + CANCEL[1])
            time.sleep(1)
            self.assertTrue(app.wait_idle(timeout=30))
            cancelled = x.screenshot("close-question-cancelled.png")
            self.assertEqual(x.window_name(wid), "\u2022 " + TITLE)
            self.assertEqual(before.pixel(gx + 5, gy + h - 60), cancelled.pixel(gx + 5, gy + h - 60))
            # The comment is still there: it is in the project saved now.
            self.chooser.answer(uri(project))
            x.key("ctrl+s")
            x.wait_window(TITLE, timeout=20)
            self.assertIn(BODY, review_of(project))

    def test_a_failed_save_as_shows_its_toast_after_the_dialog(self):
        ro = os.path.join(self.tmp, "read-only")
        os.makedirs(ro)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", ro],
                                 capture_output=True).returncode == 0
        # Without mounting (not root), a folder the program may not write to fails the same way.
        target = os.path.join(ro if mounted else "/proc", "review.tarvekpp")
        try:
            with XServer(window_manager=True) as x:
                app, wid = self.start(x)
                self.comment(x, app, wid)
                gx, gy, w, h = x.geometry(wid)
                toast_box = (gx + w // 2 - 300, gy + h - 48 - 34, gx + w // 2 + 300, gy + h - 48)
                quiet = x.screenshot()

                def toast_pixels(shot):
                    """Pixels of the toast's place that differ from the window without one."""
                    x0, y0, x1, y1 = toast_box
                    return sum(1 for yy in range(y0, y1) for xx in range(x0, x1, 2)
                               if shot.pixel(xx, yy) != quiet.pixel(xx, yy))

                # The chooser stays open 4 s, longer than a toast lives.
                self.chooser.answer({"uri": uri(target), "delay": 4})
                x.key("ctrl+shift+s")
                self.wait_call(x, 1)
                answered = time.time() + 4
                time.sleep(4 + 0.8)
                first = x.screenshot("save-failure-toast.png")
                # Before the fix the toast was over as soon as the dialog closed: it counted from the
                # frame the dialog held up.
                self.assertGreater(toast_pixels(first), 200, "no toast after the dialog closed")
                time.sleep(0.8)
                second = x.screenshot()
                if time.time() - answered < 2.5:  # a slow screenshot may come after its time
                    self.assertGreater(toast_pixels(second), 200, "the toast went before its time")
                time.sleep(3)
                self.assertTrue(app.wait_idle(timeout=30))
                self.assertLess(toast_pixels(x.screenshot()), 50, "the toast stayed")
                # The review stays unsaved; nothing was written.
                self.assertEqual(x.window_name(wid), "\u2022 " + TITLE)
                self.assertFalse(os.path.exists(target))
        finally:
            if mounted:
                subprocess.run(["umount", ro])

    def test_keys_pressed_while_the_dialog_is_open_change_nothing(self):
        with XServer(window_manager=True) as x:
            app, wid = self.start(x)
            gx, gy, w, h = x.geometry(wid)
            # While the chooser is open "u" (units) and "2" (pin numbers) are pressed in the window; then
            # the chooser is cancelled. It answers only once the keys are in, however loaded the machine.
            self.chooser.held(None)
            x.key("ctrl+o")
            self.wait_call(x, 1)
            time.sleep(0.5)
            x.key("u")
            x.key("2")
            time.sleep(0.5)
            self.chooser.release()
            self.assertTrue(app.wait_idle(timeout=30))
            # Afterwards "u" works as ever: had the first one been replayed, this one would undo it.
            x.key("u")
            time.sleep(0.5)
            self.assertTrue(app.wait_idle(timeout=30))
            x.wmctrl("-i", "-c", wid)  # nothing unsaved: closes without asking
            self.assertEqual(app.wait(timeout=30), 0, app.log())
            prefs = prefs_of(self.data)
            self.assertRegex(prefs, r"units:\s*Mil", prefs + "\n" + app.log())
            self.assertNotRegex(prefs, r"pin_numbers:\s*true", prefs)


if __name__ == "__main__":
    unittest.main()
