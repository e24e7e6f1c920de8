"""Comparing two revisions of a real board: the split view shows the open design left of the divider and
the compared revision right of it, with the divider, its before/after labels and the change marks.

The comparison is started as a user does: File > "Compare with another revision…", and the file is
chosen in the desktop portal's file chooser (a stand-in on a private session bus)."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from harness import XServer  # noqa: E402
from board_e2e_test import settled  # noqa: E402
import fake_portal  # noqa: E402

# The portal stand-in needs the system's D-Bus bindings.
SYSTEM_PYTHON = "/usr/bin/python3"
# Where the top bar's File menu and its compare row are (points = pixels at 96 dpi).
FILE_MENU = (163, 23)
COMPARE_ROW = (247, 141)

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb", "altium-pc4-sodimm")
BEFORE = os.path.join(DATA, "sandbox-odb_pc4.tgz")
AFTER = os.path.join(DATA, "PC4-SODIMM-RevB.tgz")
TOP_BAR, BOTTOM_STRIP = 46, 26
MARKS = [(16, 185, 129), (244, 63, 94), (245, 158, 11), (14, 165, 233)]


def near(c, ref, tol=10):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))


class CompareSplitTest(unittest.TestCase):
    def setUp(self):
        if subprocess.run([SYSTEM_PYTHON, "-c", "import dbus, gi"], capture_output=True).returncode != 0:
            self.skipTest("no D-Bus bindings for the portal stand-in")
        for p in (BEFORE, AFTER):
            if not os.path.exists(p):
                if os.environ.get("CI"):
                    self.fail(f"missing test data {p}")
                self.skipTest(f"no test data at {p}")

    def test_split_view_and_marks_appear(self):
        with XServer() as x:
            bus, address = fake_portal.private_bus()
            portal = None
            try:
                answers = os.path.join(x.tmp, "answers.json")
                log = os.path.join(x.tmp, "portal.log")
                with open(answers, "w") as f:
                    json.dump(["file://" + os.path.abspath(AFTER)], f)
                portal = subprocess.Popen([SYSTEM_PYTHON, fake_portal.__file__, answers, log],
                                          env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address),
                                          stdout=subprocess.PIPE, text=True)
                self.assertEqual(portal.stdout.readline().strip(), "ready")
                self.compare(x, address, log)
            finally:
                if portal:
                    portal.terminate()
                    portal.wait()
                bus.terminate()
                bus.wait()

    def slow_click(self, x, at):
        """A click a loaded machine still sees as a move, a press and a release in frames of their own."""
        x.xdotool("mousemove", str(at[0]), str(at[1]))
        time.sleep(0.5)
        x.xdotool("mousedown", "1")
        time.sleep(0.3)
        x.xdotool("mouseup", "1")
        time.sleep(0.5)

    def compare(self, x, address, log):
        app = x.start_app([os.path.abspath(BEFORE)], extra_env={"DBUS_SESSION_BUS_ADDRESS": address})
        wid = x.wait_window("sandbox-odb_pc4 — Tarvek++")
        time.sleep(3)  # the splash
        self.slow_click(x, FILE_MENU)
        x.xdotool("mousemove", str(COMPARE_ROW[0]), str(COMPARE_ROW[1]))
        time.sleep(1)
        settled(x, app, "compare_menu.png")
        self.slow_click(x, COMPARE_ROW)
        wx, wy, w, h = x.geometry(wid)
        view = (wx, wy + TOP_BAR, wx + w, wy + h - BOTTOM_STRIP)
        rows = range(view[1] + 60, view[3] - 10, 23)

        # The divider: a white vertical line through the whole height of the board view (side panels
        # may take the window's edges, so it is searched for).
        def divider_at(shot):
            for x_ in range(view[0] + 10, view[2] - 10):
                # Light in the rows (the handle covers its middle), across two columns (the line may
                # straddle a pixel edge).
                light = sum(1 for y in rows if max(min(shot.pixel(x_, y)), min(shot.pixel(x_ + 1, y))) > 190)
                if light >= len(rows) - 2:
                    return x_
            return None

        deadline = time.time() + 90
        shot = x.screenshot()
        while time.time() < deadline and divider_at(shot) is None:
            time.sleep(0.5)
            shot = x.screenshot()
        shot = settled(x, app, "compare_split.png")
        mid_x = divider_at(shot)
        self.assertIsNotNone(mid_x, app.log())
        with open(log) as f:
            calls = [json.loads(line) for line in f]
        self.assertEqual([c["method"] for c in calls], ["OpenFile"])
        mid_y = (view[1] + view[3]) // 2

        # The handle: a circle of radius 15 around the divider's middle, white rim.
        rim = sum(1 for dx in range(-18, 19) if near(shot.pixel(mid_x + dx, mid_y - 15), (255, 255, 255), 40))
        self.assertGreater(rim, 0)

        # Change marks in their kind colours (outlines drawn opaque) on both sides of the divider.
        def mark_pixels(x0, x1):
            return shot.count(x0, view[1], x1, view[3],
                              lambda r, g, b: any(near((r, g, b), m, 12) for m in MARKS), step=2)

        left, right = mark_pixels(mid_x - 400, mid_x - 8), mark_pixels(mid_x + 8, mid_x + 400)
        self.assertGreater(left, 20, f"marks left {left}")
        self.assertGreater(right, 20, f"marks right {right}")

        # The two labels: white text on black boxes 12 points below the view's top, either side of
        # the divider (the "Before" one ends 12 points left of it, the "After" one starts 12 right).
        def text_pixels(x0, x1):
            return shot.count(x0, view[1] + 12, x1, view[1] + 28, lambda r, g, b: min(r, g, b) > 180)

        self.assertGreater(text_pixels(mid_x - 160, mid_x - 11), 30)
        self.assertEqual(text_pixels(mid_x - 11, mid_x - 3), 0)
        self.assertGreater(text_pixels(mid_x + 12, mid_x + 160), 30)

        # Dragging the divider moves the split; the board follows on both sides.
        # Slowly, so that a loaded machine still shows the press on the divider in a frame of its own.
        x.xdotool("mousemove", str(mid_x), str(mid_y + 100))
        time.sleep(0.5)
        x.xdotool("mousedown", "1")
        time.sleep(0.5)
        for i in range(1, 11):
            x.xdotool("mousemove", str(mid_x - 30 * i), str(mid_y + 100))
            time.sleep(0.1)
        x.xdotool("mouseup", "1")
        deadline = time.time() + 30
        moved_x = None
        while time.time() < deadline:
            moved_x = divider_at(x.screenshot())
            if moved_x is not None and abs(moved_x - (mid_x - 300)) <= 3:
                break
            time.sleep(0.5)
        settled(x, app, "compare_split_dragged.png")
        self.assertIsNotNone(moved_x, app.log())
        self.assertAlmostEqual(moved_x, mid_x - 300, delta=3)

if __name__ == "__main__":
    unittest.main()
