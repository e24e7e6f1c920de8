"""The board tools in the real program: a click on a pad of a known component selects it, outlines it
and dims the rest of the board, and the selection card opens over the board's top right corner."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer  # noqa: E402
import board_e2e_test as board  # noqa: E402

# The board's extent in mm and the centre of pad R12-1 (tarvek-inspect route ... --from R12-1).
EXTENT_MM = (30.0, 26.8)
R12_1 = (9.275, 23.1)


def luminance_sum(shot, box, step=3):
    total = 0
    for y in range(box[1], box[3], step):
        for x in range(box[0], box[2], step):
            r, g, b = shot.pixel(x, y)
            total += r + g + b
    return total


class ToolsTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(board.DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {board.DESIGN}")
            self.skipTest(f"no test data at {board.DESIGN}")

    def test_pad_click_selects_outlines_and_dims(self):
        with XServer() as x:
            app = x.start_app([os.path.abspath(board.DESIGN)])
            wid = x.wait_design(app, board.TITLE)
            wx, wy, w, h = x.geometry(wid)
            shot = board.settled(x, app, "tools-before.png")
            # The board view lies between the panels; find the fitted board in it.
            box = board.board_box(shot, wx + board.SIDEBAR, wy + board.TOP_BAR, wx + w, wy + h - board.BOTTOM_STRIP)
            self.assertIsNotNone(box, app.log())
            sx = box[0] + R12_1[0] / EXTENT_MM[0] * (box[2] - box[0])
            sy = box[3] - R12_1[1] / EXTENT_MM[1] * (box[3] - box[1])
            x.click(int(round(sx)), int(round(sy)))
            after = board.settled(x, app, "tools-pad-selected.png", before=shot)
            inner = (box[0] + 4, box[1] + 4, box[2] - 4, box[3] - 4)
            # Dimmed: the board got darker overall.
            self.assertLess(luminance_sum(after, inner), 0.9 * luminance_sum(shot, inner), app.log())
            # The selected pad is drawn over the dimmed board as brightly as before.
            px, py = int(round(sx)), int(round(sy))
            before_pad, after_pad = sum(shot.pixel(px, py)), sum(after.pixel(px, py))
            self.assertGreater(after_pad, 0.85 * before_pad, (shot.pixel(px, py), after.pixel(px, py)))

    def test_narrow_window_keeps_every_strip_button_clickable(self):
        # At 900 x 600 with both side panels the board view is 280 points wide: the tools strip goes
        # above the toolbar instead of over its last buttons, so a click on the annotations button
        # opens its popup.
        with XServer(window_manager=True) as x:
            app = x.start_app([os.path.abspath(board.DESIGN)])
            wid = x.wait_design(app, board.TITLE)
            x.wmctrl("-i", "-r", wid, "-e", "0,0,0,900,600")
            x._wait(lambda: x.geometry(wid)[2:] == (900, 600), 10, "the window was not resized")
            wx, wy, w, h = x.geometry(wid)
            before = board.settled(x, app, "tools-narrow.png")
            view_left, view_bottom = wx + board.SIDEBAR, wy + h - board.BOTTOM_STRIP
            button = (view_left + 12 + 3 * 36 + 15, view_bottom - 12 - 15)  # the toolbar's fourth
            x.click(*button)
            x.move(wx + w - 100, wy + 200)  # off the board, where nothing answers the pointer
            after = board.settled(x, app, "tools-narrow-annotations.png", before=before)
            # The popup's dark card stands above the button (before, the click fell on the tools strip
            # lying over it and switched measuring on).
            area = (button[0], button[1] - 150, button[0] + 150, button[1] - 40)
            self.assertLess(luminance_sum(after, area), 0.6 * luminance_sum(before, area), app.log())


if __name__ == "__main__":
    unittest.main()
