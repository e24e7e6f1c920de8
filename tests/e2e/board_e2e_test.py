"""A real design in the window: titled by its project name, fitted, panned with a drag, zoomed with
Ctrl and the wheel about the pointer, and no work once it is shown."""
import math
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb")
DESIGN = os.path.join(DATA, "altium-wifi", "sandbox-odb_wifi.tgz")
TITLE = "sandbox-odb_wifi — Tarvek++"
TOP_BAR, BOTTOM_STRIP = 46, 26
SIDEBAR = 300  # the side panel's width in a fresh program
COMMENTS = 320  # the right-hand panel's width in a fresh program


def canvas_view(shot, x0, y0, x1, y1):
    """The board view inside the central area (x0, y0)-(x1, y1): the run of canvas-coloured pixels
    through the middle of its top row, so that side panels are left out."""
    y = y0 + 3
    mid = (x0 + x1) // 2
    bg = shot.pixel(mid, y)
    left, right = mid, mid
    while left - 1 >= x0 and shot.pixel(left - 1, y) == bg:
        left -= 1
    while right + 1 < x1 and shot.pixel(right + 1, y) == bg:
        right += 1
    return left, y0, right + 1, y1


def board_box(shot, x0, y0, x1, y1):
    """Box of the pixels inside (x0, y0)-(x1, y1) that differ from the canvas colour at its corner,
    leaving out the toolbar (bottom left) and the tools strip (bottom right) that float over the board."""
    bg = shot.pixel(x0 + 2, y0 + 2)
    xs, ys = [], []
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            if y > y1 - 60 and (x < x0 + 270 or x > x1 - 240):
                continue
            if any(abs(a - b) > 12 for a, b in zip(shot.pixel(x, y), bg)):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs), max(ys)


def settled(x, app, name=None, before=None, timeout=20.0):
    """A screenshot once the program has handled and drawn everything it was sent (it then sleeps);
    with `before`, first wait until the screen differs from it. Called without the program
    (settled(x, name, before=...)), it waits until the screen stops changing instead."""
    if app is None or isinstance(app, str):
        return settled_screen(x, app, before, timeout)
    deadline = time.time() + timeout
    if before is not None:
        while x.screenshot().rgb == before.rgb and time.time() < deadline:
            time.sleep(0.1)
    app.wait_idle(timeout=max(1.0, deadline - time.time()))
    return x.screenshot(name)


def settled_screen(x, name, before=None, timeout=10.0):
    """A screenshot once the screen has stopped changing; with `before`, first wait until it differs."""
    last = x.screenshot()
    deadline = time.time() + timeout
    while before is not None and last.rgb == before.rgb and time.time() < deadline:
        time.sleep(0.1)
        last = x.screenshot()
    while time.time() < deadline:
        time.sleep(0.25)
        shot = x.screenshot(name)
        if shot.rgb == last.rgb:
            return shot
        last = shot
    return last


class BoardTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {DESIGN}")
            self.skipTest(f"no test data at {DESIGN}")

    def test_board_is_fitted_panned_and_zoomed(self):
        with XServer() as x:
            app = x.start_app([os.path.abspath(DESIGN)])
            wid = x.wait_design(app, TITLE)
            wx, wy, w, h = x.geometry(wid)
            view = (wx + SIDEBAR, wy + TOP_BAR, wx + w - COMMENTS, wy + h - BOTTOM_STRIP)
            shot = settled(x, app, "board.png")
            box = board_box(shot, *view)
            self.assertIsNotNone(box, app.log())
            vw, vh = view[2] - view[0], view[3] - view[1]
            bw, bh = box[2] - box[0], box[3] - box[1]
            # Fitted: centred, and the limiting axis fills 1 / 1.08 of the view.
            self.assertAlmostEqual((box[0] + box[2]) / 2, (view[0] + view[2]) / 2, delta=6)
            self.assertAlmostEqual((box[1] + box[3]) / 2, (view[1] + view[3]) / 2, delta=6)
            self.assertAlmostEqual(max(bw / vw, bh / vh), 1 / 1.08, delta=0.02)

            # A drag moves the board with the pointer.
            cx, cy = (view[0] + view[2]) // 2, (view[1] + view[3]) // 2
            x.xdotool("mousemove", str(cx), str(cy))
            x.xdotool("mousedown", "1")
            for i in range(1, 6):
                x.xdotool("mousemove", str(cx + 20 * i), str(cy + 10 * i))
                time.sleep(0.05)
            x.xdotool("mouseup", "1")
            shot = settled(x, app, "panned.png", before=shot)
            moved = board_box(shot, *view)
            self.assertAlmostEqual(moved[0] - box[0], 100, delta=4)
            self.assertAlmostEqual(moved[1] - box[1], 50, delta=4)

            # Ctrl + one wheel step zooms in by e^(50 / 200) about the pointer.
            px, py = moved[0] + 40, moved[1] + 40
            x.xdotool("mousemove", str(px), str(py))
            x.xdotool("keydown", "ctrl")
            x.xdotool("click", "4")
            x.xdotool("keyup", "ctrl")
            zoomed = board_box(settled(x, app, "zoomed.png", before=shot), *view)
            f = math.exp(0.25)
            self.assertAlmostEqual(zoomed[0], px - (px - moved[0]) * f, delta=5)
            self.assertAlmostEqual(zoomed[1], py - (py - moved[1]) * f, delta=5)

    def test_shown_board_does_no_work(self):
        with XServer() as x:
            app = x.start_app([os.path.abspath(DESIGN)])
            x.wait_design(app, TITLE)
            before = settled(x, app, "idle.png")
            cpu0 = app.cpu_seconds()
            time.sleep(10.0)
            used = app.cpu_seconds() - cpu0
            self.assertLess(used, 0.1, f"{used:.3f} s of CPU in 10 s")
            self.assertEqual(x.screenshot().rgb, before.rgb)


if __name__ == "__main__":
    unittest.main()
