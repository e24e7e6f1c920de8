"""Comparing two revisions of a real board: the split view shows the open design left of the divider and
the compared revision right of it, with the divider, its before/after labels and the change marks.

The comparison is started through TARVEKPP_TEST_COMPARE, which opens the named revision for comparison
once the first design is shown, as the File menu's compare does after its file dialog."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer  # noqa: E402
from board_e2e_test import settled  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb", "altium-pc4-sodimm")
BEFORE = os.path.join(DATA, "sandbox-odb_pc4.tgz")
AFTER = os.path.join(DATA, "PC4-SODIMM-RevB.tgz")
TOP_BAR, BOTTOM_STRIP = 46, 26
MARKS = [(16, 185, 129), (244, 63, 94), (245, 158, 11), (14, 165, 233)]


def near(c, ref, tol=10):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))


class CompareSplitTest(unittest.TestCase):
    def setUp(self):
        for p in (BEFORE, AFTER):
            if not os.path.exists(p):
                if os.environ.get("CI"):
                    self.fail(f"missing test data {p}")
                self.skipTest(f"no test data at {p}")

    def test_split_view_and_marks_appear(self):
        with XServer() as x:
            app = x.start_app([os.path.abspath(BEFORE)],
                              extra_env={"TARVEKPP_TEST_COMPARE": os.path.abspath(AFTER)})
            wid = x.wait_window("sandbox-odb_pc4 — Tarvek++")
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
            shot = settled(x, "compare_split.png")
            mid_x = divider_at(shot)
            self.assertIsNotNone(mid_x, app.log())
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
            settled(x, "compare_split_dragged.png")
            self.assertIsNotNone(moved_x, app.log())
            self.assertAlmostEqual(moved_x, mid_x - 300, delta=3)

if __name__ == "__main__":
    unittest.main()
