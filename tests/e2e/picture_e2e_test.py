"""Copying the board view of a real design as a picture: Ctrl+C opens the copy menu at the pointer, a
tile copies the view, and another program (xclip) reads the clipboard back as a PNG of the right size
with the board in it; a copy the clipboard cannot take is told, and the next one reaches it."""
import os
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer, write_xauthority  # noqa: E402
from board_e2e_test import DESIGN, TITLE, TOP_BAR, BOTTOM_STRIP, settled  # noqa: E402

# The first row of tiles lies this far below the menu's top left (the pointer): frame margin, title,
# space, hint; the second row one tile and a separator further down.
TILE_X, FIRST_ROW_Y, SECOND_ROW_Y, TILE_STEP = 54, 96, 190, 88


def read_png(data):
    """Width, height and RGBA rows of an 8-bit RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos : pos + 4])
        kind, body = data[pos + 4 : pos + 8], data[pos + 8 : pos + 8 + n]
        assert zlib.crc32(kind + body) == struct.unpack(">I", data[pos + 8 + n : pos + 12 + n])[0]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 6)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        if f == 2:
            line = bytearray((p + q) & 255 for p, q in zip(line, prev))
        elif f != 0:
            for i in range(stride):
                a = line[i - 4] if i >= 4 else 0
                b, c = prev[i], prev[i - 4] if i >= 4 else 0
                if f == 1:
                    line[i] = (line[i] + a) & 255
                elif f == 3:
                    line[i] = (line[i] + (a + b) // 2) & 255
                elif f == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def board_share(width, height, rows):
    """The share of sampled pixels that differ from the picture's top-left corner (the canvas)."""
    bg = rows[0][:4]
    differ = total = 0
    for y in range(0, height, 4):
        for x in range(0, width, 4):
            px = rows[y][x * 4 : x * 4 + 4]
            total += 1
            if any(abs(a - b) > 24 for a, b in zip(px, bg)):
                differ += 1
    return differ / max(total, 1)


class PictureCopyTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {DESIGN}")
            self.skipTest(f"no test data at {DESIGN}")

    def clipboard(self, x, target, timeout=20.0):
        """The clipboard as `target` through xclip, waiting until it is there."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            r = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], env=x.env,
                               capture_output=True, timeout=20)
            if r.returncode == 0 and r.stdout:
                return r.stdout
            time.sleep(0.3)
        return None

    def copy(self, x, app, at, tile, name):
        """Ctrl+C with the pointer at `at`, then a click on `tile` (column, row) of the copy menu."""
        x.move(*at)
        before = settled(x, app)
        x.key("ctrl+c")
        menu = settled(x, app, name + "_menu.png", before=before)
        col, row = tile
        x.click(at[0] + TILE_X + col * TILE_STEP, at[1] + (FIRST_ROW_Y if row == 0 else SECOND_ROW_Y))
        settled(x, app, name + "_copied.png", before=menu)

    def test_copies_the_board_view_to_the_clipboard(self):
        shots = os.environ.get("TARVEK_E2E_SHOTS")
        with XServer() as x:
            app = x.start_app([os.path.abspath(DESIGN)])
            wid = x.wait_design(app, TITLE)
            wx, wy, w, h = x.geometry(wid)
            centre = (wx + w // 2 - 150, wy + TOP_BAR + 80)

            # As on screen: the board view's size (between the side panels and bars), the board in it.
            self.copy(x, app, centre, (0, 0), "picture_screen")
            self.assertIn(b"image/png", self.clipboard(x, "TARGETS") or b"", app.log())
            data = self.clipboard(x, "image/png")
            self.assertIsNotNone(data, app.log())
            width, height, rows = read_png(data)
            self.assertLess(width, w)
            self.assertGreater(width, w // 3)
            self.assertLessEqual(height, h - TOP_BAR - BOTTOM_STRIP)
            self.assertGreater(height, (h - TOP_BAR - BOTTOM_STRIP) // 2)
            self.assertGreater(board_share(width, height, rows), 0.05)
            self.assertEqual(rows[0][3], 255, "an on-screen copy is opaque")
            if shots:
                with open(os.path.join(shots, "picture_screen.png"), "wb") as f:
                    f.write(data)

            # Print at the standard size: 1600 × 1200 pixels by default, transparent around the board.
            self.copy(x, app, centre, (1, 1), "picture_print_st")
            deadline = time.time() + 20
            while time.time() < deadline:
                data = self.clipboard(x, "image/png")
                if data and struct.unpack(">II", data[16:24]) == (1600, 1200):
                    break
                time.sleep(0.3)
            width, height, rows = read_png(data)
            self.assertEqual((width, height), (1600, 1200))
            self.assertEqual(rows[0][:4], b"\0\0\0\0", "print-ready pictures are transparent off the board")
            self.assertGreater(board_share(width, height, rows), 0.05)
            if shots:
                with open(os.path.join(shots, "picture_print_st.png"), "wb") as f:
                    f.write(data)
            self.assertIsNone(app.proc.poll(), app.log())

    def test_a_copy_the_clipboard_cannot_take_is_told_and_the_next_one_reaches_it(self):
        """The program's clipboard connection is made on the first copy: with its authority file gone
        stale by then, the server refuses it, and the copy is told as failed (the toast, and the same
        reason in the log). Once the file is right again, the next copy reaches the clipboard."""
        with XServer(auth=True) as x:
            app_authority = os.path.join(x.tmp, "app-xauthority")
            write_xauthority(app_authority, x.cookie)
            app = x.start_app([os.path.abspath(DESIGN)], extra_env={"XAUTHORITY": app_authority})
            wid = x.wait_design(app, TITLE)
            wx, wy, w, h = x.geometry(wid)
            centre = (wx + w // 2 - 150, wy + TOP_BAR + 80)

            write_xauthority(app_authority, bytes(16))
            self.copy(x, app, centre, (0, 0), "picture_refused")
            reason = "the picture could not be put on the clipboard: cannot connect to the X display"
            deadline = time.time() + 20
            while reason not in app.log() and time.time() < deadline:
                time.sleep(0.2)
            self.assertIn(reason, app.log())
            self.assertIsNone(self.clipboard(x, "image/png", timeout=1.0), "nothing is on the clipboard")

            write_xauthority(app_authority, x.cookie)
            self.copy(x, app, centre, (0, 0), "picture_after_refusal")
            data = self.clipboard(x, "image/png")
            self.assertIsNotNone(data, app.log())
            width, height, rows = read_png(data)
            self.assertGreater(board_share(width, height, rows), 0.05)
            self.assertEqual(app.log().count(reason), 1, "the second copy is not told as failed")
            self.assertIsNone(app.proc.poll(), app.log())


if __name__ == "__main__":
    unittest.main()
