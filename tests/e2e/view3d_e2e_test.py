"""The 3D view of the real program: a design is opened, a STEP model is dropped on the window, D switches
to the 3D view, Ctrl+B frames the model, a drag orbits it; the screenshots show the model with the baked
board sides over the view's gradient, and the program sleeps once the view is still."""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer, prefs_home  # noqa: E402
from board_e2e_test import DESIGN, TITLE, settled  # noqa: E402
from drop_e2e_test import DragSource  # noqa: E402

MODEL = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "step", "kicadstepup-demo",
                     "demo.step")
TOP_BAR, BOTTOM_STRIP = 46, 26
SIDEBAR, COMMENTS = 300, 320  # the side panels' widths in a fresh program


def differs(a, b, by=24):
    return any(abs(p - q) > by for p, q in zip(a, b))


class View3dTest(unittest.TestCase):
    def setUp(self):
        for path in (DESIGN, MODEL):
            if not os.path.exists(path):
                if os.environ.get("CI"):
                    self.fail(f"missing test data {path}")
                self.skipTest(f"no test data at {path}")
        self.tmp = tempfile.mkdtemp(prefix="tarvek-e2e-3d-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_model_in_the_3d_view(self):
        with XServer() as x:
            data = prefs_home("(theme:Light)", os.path.join(self.tmp, "data"))
            app = x.start_app([os.path.abspath(DESIGN)], data)
            wid = x.wait_design(app, TITLE)
            wx, wy, w, h = x.geometry(wid)
            # The board view: between the bars and the side panels.
            vx0, vy0, vx1, vy1 = wx + SIDEBAR, wy + TOP_BAR, wx + w - COMMENTS, wy + h - BOTTOM_STRIP
            cx, cy = (vx0 + vx1) // 2, (vy0 + vy1) // 2

            board = settled(x, app)
            # The model is dropped on the window: the program asks for the file's name and reads it.
            source = DragSource(x.display, MODEL)
            source.hover(wid, cx, cy)
            source.drop(wid)
            deadline = time.time() + 3
            while time.time() < deadline:
                source.serve()
                time.sleep(0.05)
            source.vanish()
            app.wait_idle()

            x.key("d")
            shot = settled(x, app, "view3d-entered.png", before=board)
            x.key("ctrl+b")
            framed = settled(x, app, "view3d-framed.png", before=shot)
            # The gradient: light at the top of the view, darker at the bottom, away from the model.
            top, bottom = framed.pixel(vx0 + 20, vy0 + 60), framed.pixel(vx0 + 20, vy1 - 90)
            self.assertGreater(sum(top), sum(bottom) + 40, (top, bottom))
            # The model: many pixels in the middle of the view that are not the gradient's colours.
            def model(r, g, b):
                return abs(r - g) > 20 or abs(g - b) > 20 or r + g + b < 300
            covered = framed.count(cx - 150, cy - 150, cx + 150, cy + 150, model, step=3)
            self.assertGreater(covered, 500, app.log())
            # The board sides, baked beside the frames, lie over the model's board: its green solder mask.
            def mask(r, g, b):
                return g > r + 40 and g > b + 20
            self.assertGreater(framed.count(cx - 150, cy - 150, cx + 150, cy + 150, mask, step=3), 500)

            # A drag orbits the model: the picture changes, and the program sleeps once it is still.
            x.drag(cx, cy, cx + 120, cy - 80)
            orbited = settled(x, app, "view3d-orbited.png", before=framed)
            self.assertGreater(orbited.count(cx - 150, cy - 150, cx + 150, cy + 150, model, step=3), 500)
            self.assertNotEqual(orbited.rgb, framed.rgb)
            self.assertTrue(app.wait_idle(quiet=1.0, timeout=10))

            # Escape goes back to the 2D board.
            x.key("Escape")
            back = settled(x, app, "view3d-back.png", before=orbited)
            self.assertTrue(differs(back.pixel(vx0 + 20, vy0 + 60), top) or back.rgb != framed.rgb)
            self.assertIsNone(app.proc.poll(), app.log())


if __name__ == "__main__":
    unittest.main()
