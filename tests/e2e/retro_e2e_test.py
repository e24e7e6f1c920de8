"""The retro look in the real program: the teal desktop behind the welcome card in its light and dark
variant, and a design shown in the dark variant at two pixels per point with face-grey bars and
letter-art icons."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer, prefs_home  # noqa: E402
from board_e2e_test import DESIGN, TITLE, TOP_BAR, settled  # noqa: E402


def retro_home(theme):
    return prefs_home(f"(theme:{theme},retro:true)")


class RetroTest(unittest.TestCase):
    def test_welcome_desktop_in_both_variants(self):
        for theme, desk, face in (("Light", (0, 128, 128), (192, 192, 192)), ("Dark", (12, 60, 60), (60, 60, 60))):
            with XServer() as x:
                app = x.start_app([], retro_home(theme))
                wid = x.wait_window("Tarvek++")
                shot = settled(x, app, f"retro_welcome_{theme.lower()}.png")
                wx, wy, w, h = x.geometry(wid)
                # The desktop below the welcome card and its paragraphs; the top bar in the face grey.
                self.assertEqual(shot.pixel(wx + 40, wy + h - 60), desk, app.log())
                self.assertEqual(shot.pixel(wx + w // 2, wy + 10), face)

    def test_design_in_the_dark_variant_at_two_pixels_per_point(self):
        if not os.path.exists(DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {DESIGN}")
            self.skipTest(f"no test data at {DESIGN}")
        with XServer(dpi=192, window_manager=True) as x:
            app = x.start_app([os.path.abspath(DESIGN)], retro_home("Dark"))
            wid = x.wait_design(app, TITLE)
            shot = settled(x, app, "retro_design_dark_2x.png")
            wx, wy, w, h = x.geometry(wid)
            top = (wx, wy, wx + w, wy + 2 * TOP_BAR)
            self.assertEqual(shot.pixel(wx + w // 2, wy + 10), (60, 60, 60))
            # The theme toggle's sun is letter art: pure yellow pixels, drawn whole (a 16-pixel picture
            # at two pixels per point is 32 pixels wide, so whole 2 × 2 blocks of one colour).
            yellow = shot.count(*top, lambda r, g, b: (r, g, b) == (255, 255, 0))
            self.assertGreater(yellow, 40, app.log())
            # Bevels are one physical pixel: the top bar's buttons show white-grey edges a pixel wide
            # in the dark variant's highlight colour.
            self.assertGreater(shot.count(*top, lambda r, g, b: (r, g, b) == (120, 120, 120)), 20)


if __name__ == "__main__":
    unittest.main()
