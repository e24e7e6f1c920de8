"""The central table views of a real design: the bill of materials and the stack-up of the PADS export
`sample_design`, reached through the top bar's view switch, in the dark and the light theme.

The view switch sits in the top bar right of the menus: "Board", "BOM N", "Stack-up"."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer, prefs_home  # noqa: E402
from board_e2e_test import settled  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb")
DESIGN = os.path.join(DATA, "pads-valor-sample_design", "sample_design.tgz")
TITLE = "sample_design — Tarvek++"
TOP_BAR, BOTTOM_STRIP = 46, 26
SIDEBAR, COMMENTS = 300, 320  # the side panels' widths in a fresh program
BOM_SWITCH, STACKUP_SWITCH = (449, 23), (539, 23)  # the view switch's entries (window points)
COPPER, CORE = (0xD6, 0x8C, 0x40), (0x78, 0x84, 0x5C)  # cross-section slab fills


def near(c, ref, tol=8):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))


class TablesTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {DESIGN}")
            self.skipTest(f"no test data at {DESIGN}")

    def views(self, theme):
        data = prefs_home(f"(theme:{theme})")
        with XServer() as x:
            app = x.start_app([os.path.abspath(DESIGN)], data_home=data)
            wid = x.wait_window(TITLE, timeout=60)
            wx, wy, w, h = x.geometry(wid)
            area = (wx + SIDEBAR + 20, wy + TOP_BAR + 20, wx + w - COMMENTS - 20, wy + h - BOTTOM_STRIP - 20)

            def coloured(shot):
                return shot.count(*area, lambda r, g, b: max(r, g, b) - min(r, g, b) > 60, step=2)

            # The board is shown once the design is read (a loaded machine takes a while).
            deadline = time.time() + 60
            while time.time() < deadline and coloured(x.screenshot()) < 1000:
                time.sleep(0.5)
            board = settled(x, app, f"board_{theme.lower()}.png", timeout=20)

            x.click(wx + BOM_SWITCH[0], wy + BOM_SWITCH[1])
            bom = settled(x, app, f"bom_{theme.lower()}.png", before=board, timeout=20)
            # The board is gone from the central area: no coloured copper, but rows of grey text in the
            # table's card.
            self.assertGreater(coloured(board), 1000, "the board was not shown first")
            self.assertLess(coloured(bom), 50, "the board is still shown: " + app.log())
            background = bom.pixel(area[0] - 10, area[1] + 100)  # the view's margin
            text_rows = 0
            for y in range(area[1] + 60, area[3], 4):
                lit = bom.count(area[0] + 10, y, area[0] + 300, y + 1,
                                lambda r, g, b: abs(max(r, g, b) - max(background)) > 90)
                text_rows += lit > 3
            self.assertGreater(text_rows, 40, "no table rows in the bill of materials view")

            x.click(wx + STACKUP_SWITCH[0], wy + STACKUP_SWITCH[1])
            stackup = settled(x, app, f"stackup_{theme.lower()}.png", before=bom, timeout=20)
            copper = stackup.count(*area, lambda r, g, b: near((r, g, b), COPPER), step=2)
            core = stackup.count(*area, lambda r, g, b: near((r, g, b), CORE), step=2)
            # Eight copper slabs and seven core slabs in the cross-section.
            self.assertGreater(copper, 400, f"copper slab pixels {copper}")
            self.assertGreater(core, 400, f"core slab pixels {core}")

    def test_dark(self):
        self.views("Dark")

    def test_light(self):
        self.views("Light")


if __name__ == "__main__":
    unittest.main()
