#!/usr/bin/env python3
"""Screenshots of the real program on a real design, to compare two builds pixel for pixel.

    board_shots.py take BIN OUT_DIR [--design PATH] [--title TITLE] [--click X,Y]
    board_shots.py compare DIR_A DIR_B

`take` starts BIN under a virtual X server of 1440 x 900 pixels (no window manager: the window fills the
screen), once in the dark and once in the light theme, opens the design (default: the BeagleBone Black
of ../shared/data) and writes, per theme, PNGs of: the board fitted; a click on the board (a component's
pad) with its card; the trace-length tool's key "l"; the File and the View menus open; the key help
("Keyboard and mouse", run from the command palette); a component clicked in the side panel's list with
its card. Each shot is taken once the program has drawn everything it was sent and sleeps; the shots in
between (a "b" after the number) show that each step was undone.

`compare` runs ImageMagick's `compare -metric AE` (the number of pixels that differ) on every PNG of
DIR_A that DIR_B has too, prints one line per shot and exits 1 when any differs.
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DESIGN = os.path.join(ROOT, "..", "shared", "data", "odb", "allegro-beagleboneblack", "beagleboneblack.tgz")
TITLE = "beagleboneblack — Tarvek++"
WIDTH, HEIGHT = 1440, 900
# Menu titles in the top bar with a design open (points from the window's left), and the bar's middle.
MENUS = {"file": 168, "view": 212}
BAR_Y = 23
# Where the pointer rests between shots: over the board, clear of the cards and the strips.
REST = (1100, 700)
# The side panel's Components tab and the first row of its list.
COMPONENTS_TAB, FIRST_COMPONENT = (105, 71), (100, 191)


def take(args):
    os.environ["TARVEKPP_BIN"] = os.path.abspath(args.bin)
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    from harness import XServer, prefs_home  # noqa: E402  (reads TARVEKPP_BIN when imported)

    os.makedirs(args.out, exist_ok=True)
    cx, cy = (int(v) for v in args.click.split(","))

    for theme in ("Dark", "Light"):
        prefix = os.path.join(args.out, theme.lower())

        def shot(x, app, name, before=None):
            """The screen once the program sleeps (after it changed from `before`, when given)."""
            if before is not None:
                for _ in range(100):
                    if x.screenshot().rgb != before.rgb:
                        break
                    app.wait_idle(quiet=0.1, timeout=2)
            if not app.wait_idle(timeout=60):
                raise RuntimeError(f"the program did not settle for {name}")
            image = x.screenshot()
            path = f"{prefix}-{name}.png"
            header = b"P6\n%d %d\n255\n" % (image.width, image.height)
            subprocess.run(["convert", "ppm:-", path], input=header + image.rgb, check=True)
            print(path)
            return image

        with XServer(width=WIDTH, height=HEIGHT, dpi=96) as x:
            app = x.start_app([os.path.abspath(args.design)], prefs_home(f"(theme:{theme})"))
            x.wait_design(app, args.title)
            x.move(*REST)
            fitted = shot(x, app, "1-fitted")
            x.click(cx, cy)
            x.move(*REST)
            card = shot(x, app, "2-component-card", before=fitted)
            x.key("Escape")
            cleared = shot(x, app, "2b-cleared", before=card)
            x.key("l")
            traced = shot(x, app, "3-key-l", before=cleared)
            x.key("l")
            off = shot(x, app, "3b-key-l-off", before=traced)
            shown = off
            for name, mx in MENUS.items():
                x.click(mx, BAR_Y)
                opened = shot(x, app, f"4-menu-{name}", before=shown)
                x.key("Escape")
                shown = shot(x, app, f"4b-menu-{name}-closed", before=opened)
            x.key("ctrl+k")
            palette = shot(x, app, "5a-palette", before=shown)
            x.xdotool("type", "--delay", "60", "Keyboard and mouse")
            typed = shot(x, app, "5b-palette-typed", before=palette)
            x.key("Return")
            keys = shot(x, app, "5-key-help", before=typed)
            x.key("Escape")
            shown = shot(x, app, "5b-key-help-closed", before=keys)
            # A component chosen in the side panel's list: selected, framed, with its card.
            x.click(*COMPONENTS_TAB)
            listed = shot(x, app, "6a-components", before=shown)
            x.click(*FIRST_COMPONENT)
            x.move(*REST)
            shot(x, app, "6-component-card", before=listed)
            if app.proc.poll() is not None:
                raise RuntimeError(f"the program ended: {app.log()}")
    return 0


def compare(args):
    differing = 0
    names = sorted(n for n in os.listdir(args.a) if n.endswith(".png"))
    for name in names:
        other = os.path.join(args.b, name)
        if not os.path.exists(other):
            print(f"{name}: missing in {args.b}")
            differing += 1
            continue
        r = subprocess.run(["compare", "-metric", "AE", os.path.join(args.a, name), other, "null:"],
                           capture_output=True, text=True)
        pixels = r.stderr.strip()
        print(f"{name}: {pixels} pixels differ")
        if pixels != "0":
            differing += 1
    print(f"{len(names)} shots, {differing} differ")
    return 1 if differing else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True)
    t = sub.add_parser("take")
    t.add_argument("bin")
    t.add_argument("out")
    t.add_argument("--design", default=DESIGN)
    t.add_argument("--title", default=TITLE)
    t.add_argument("--click", default="720,450", help="window point of a component (pixels)")
    c = sub.add_parser("compare")
    c.add_argument("a")
    c.add_argument("b")
    args = parser.parse_args()
    return take(args) if args.what == "take" else compare(args)


if __name__ == "__main__":
    sys.exit(main())
