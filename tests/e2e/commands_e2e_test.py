"""The command palette and the view keys in the real program: zoomed in with Page Up, Ctrl+K, "fit" and
Enter fit the board again; the palette drawn over the darkened window in the dark and the light theme."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer, prefs_home  # noqa: E402
from board_e2e_test import DESIGN, TITLE, TOP_BAR, BOTTOM_STRIP, board_box, settled  # noqa: E402


def brightness(shot, x, y):
    return sum(shot.pixel(x, y)) / 3


class CommandsTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {DESIGN}")
            self.skipTest(f"no test data at {DESIGN}")

    def open_board(self, x, data_home=None):
        app = x.start_app([os.path.abspath(DESIGN)], data_home)
        wid = x.wait_design(app, TITLE)
        wx, wy, w, h = x.geometry(wid)
        return app, (wx, wy, w, h)

    def test_palette_fit_fits_the_board(self):
        with XServer() as x:
            app, (wx, wy, w, h) = self.open_board(x)
            # The board view lies between the side panels; measure in the middle of the window.
            view = (wx + w // 4, wy + TOP_BAR + 40, wx + 3 * w // 4, wy + h - BOTTOM_STRIP - 40)
            fitted = settled(x, app, "commands_fitted.png")
            box = board_box(fitted, *view)
            self.assertIsNotNone(box, app.log())

            # Page Up zooms in about the view's centre (the pointer is parked outside the window).
            x.move(wx + w + 50, wy + h + 50)
            for _ in range(3):
                x.key("Prior")
            zoomed = settled(x, app, "commands_zoomed.png", before=fitted)
            self.assertNotEqual(board_box(zoomed, *view), box)

            x.key("ctrl+k")
            shown = settled(x, app, "commands_palette.png", before=zoomed)
            # The backdrop darkens the window around the palette.
            corner = (wx + 20, wy + h - 10)
            self.assertLess(brightness(shown, *corner), brightness(zoomed, *corner) - 3)
            x.xdotool("type", "--delay", "60", "fit")
            typed = settled(x, app, "commands_fit_typed.png", before=shown)
            x.key("Return")
            after = settled(x, app, "commands_refitted.png", before=typed)
            again = board_box(after, *view)
            self.assertIsNotNone(again, app.log())
            for a, b in zip(again, box):
                self.assertAlmostEqual(a, b, delta=4)
            # The palette is gone with its backdrop.
            self.assertAlmostEqual(brightness(after, *corner), brightness(fitted, *corner), delta=3)

    def test_palette_in_the_light_theme(self):
        data = prefs_home("(theme:Light)")
        with XServer() as x:
            app, (wx, wy, w, h) = self.open_board(x, data)
            before = settled(x, app, "commands_light.png")
            x.key("ctrl+k")
            shown = settled(x, app, "commands_palette_light.png", before=before)
            x.xdotool("type", "--delay", "60", "sv")
            shown = settled(x, app, "commands_palette_light_sv.png", before=shown)
            # The palette's card is light: the popover colour under the query row's right end.
            px, py = wx + w // 2 + 200, wy + int(h * 0.12) + 20
            self.assertGreater(brightness(shown, px, py), 200, shown.pixel(px, py))
            x.key("Escape")
            closed = settled(x, app, "commands_light_closed.png", before=shown)
            self.assertLess(abs(brightness(closed, px, py) - brightness(before, px, py)), 3)
            self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main()
