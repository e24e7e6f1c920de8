#!/usr/bin/env python3
"""The exported viewer page in headless Chromium on software GL (SwiftShader, no GPU): how soon the first
board shows against the module's own open, and the frame times while panning and zooming.

    TARVEKPP_BIN=build-gui/src/app/tarvekpp python3 bench/viewer_page_bench.py DESIGN... [--runs N]
        [--pages DIR] [--shots DIR] [--node] [--viewer DIR]

Each design is exported by the real program (under Xvfb, through the command palette) into DIR once
(an existing page there is reused; a .html argument is taken as the page itself). Each run starts a
fresh browser, opens the page and reads the viewer's own marks (performance.now(), from the navigation):
  open       the module's open of the project in the page (tv_open)
  first      the first whole board on the page, from the navigation
  parsed     the page parsed (its blobs in the document), from the navigation
  ratio      first / open
Then it pans (a drag across the canvas, one pointer move per animation frame) and zooms (one wheel
notch per animation frame) for a few seconds each and reports the intervals between the frames shown
(median, 90th percentile, maximum): what a user sees, the GPU process's work included; and the longest
of the viewer's own frames meanwhile (its module's drawing and presenting, "own max"). With --node, the
module's open of the project under node (no canvas), as the page's loader runs it there. With --viewer,
each page is first given the viewer build in DIR (tarvekpp-web.js, tarvekpp-web_bg.wasm, as the web tree
makes them) in place of its own: two builds timed on the very same pages.

The machine may be shared: each run also tells where the CPU went while the page came up, from the
processes' own counters (/proc), phase by phase (parse: navigation to the document parsed; load: to the
viewer's start; module: instantiated; gl: context and pipelines; open; draw: to the first whole board):
the page's main thread ("main"), the page's other threads ("work": WebAssembly tiering, streams) and the
GPU process ("gpu", SwiftShader), in ms of CPU. CPU time, unlike the wall times, hardly depends on the
load. Each run waits --settle seconds after the browser started, so that the browser's own start-up
does not mix with the page's.
"""
import argparse
import base64
import gzip
import re
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import chromium  # noqa: E402
import fake_portal  # noqa: E402
from fake_portal import uri  # noqa: E402
from harness import XServer  # noqa: E402

WIDTH, HEIGHT = 1280, 800

# One gesture, driven from the page: each animation frame moves the pointer (or turns the wheel) by one
# step for `seconds`, and the frames' timestamps are kept. Resolves to the intervals (ms).
GESTURE = r"""
(kind, seconds) => new Promise(done => {
  const c = document.getElementById('tarvekpp_canvas');
  const r = c.getBoundingClientRect();
  const x0 = r.left + r.width * 0.3, y = r.top + r.height * 0.5;
  let x = x0, t0 = null, last = null, k = 0;
  const gaps = [];
  const pointer = (type, x) => c.dispatchEvent(new PointerEvent(type, {clientX: x, clientY: y, pointerId: 1,
    bubbles: true, buttons: type === 'pointerup' ? 0 : 1}));
  if (kind === 'pan') pointer('pointerdown', x);
  const tick = t => {
    if (last !== null) gaps.push(t - last);
    last = t;
    if (t0 === null) t0 = t;
    if (t - t0 > seconds * 1000) {
      if (kind === 'pan') pointer('pointerup', x);
      done(gaps);
      return;
    }
    if (kind === 'pan') { x += (k++ % 120 < 60 ? 6 : -6); pointer('pointermove', x); }
    else c.dispatchEvent(new WheelEvent('wheel', {clientX: x0 + 200, clientY: y, deltaY: (k++ % 40 < 20 ? -40 : 40),
                                                  bubbles: true, cancelable: true}));
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})
"""


def export_page(design, pages):
    """The viewer page of `design`, exported by the program into `pages` (reused when there)."""
    if design.endswith(".html"):
        return design
    os.makedirs(pages, exist_ok=True)
    page_path = os.path.join(pages, os.path.basename(design).split(".")[0] + ".html")
    if os.path.exists(page_path):
        return page_path
    tmp = tempfile.mkdtemp(prefix="tarvek-bench-")
    chooser = fake_portal.Chooser(tmp)
    try:
        with XServer() as x:
            app = x.start_app([os.path.abspath(design)], data_home=os.path.join(tmp, "data"),
                              extra_env={"DBUS_SESSION_BUS_ADDRESS": chooser.address})
            # The design is open once the window's title names it.
            x._wait(lambda: x._run(["xdotool", "search", "--onlyvisible", "--name", " \u2014 Tarvek\\+\\+$"]).stdout,
                    300, "the design did not open")
            time.sleep(2)
            app.wait_idle(timeout=180)
            chooser.answer(uri(page_path))
            x.key("ctrl+k")
            app.wait_idle(timeout=30)
            x.xdotool("type", "--delay", "20", "Export interactive viewer")
            app.wait_idle(timeout=30)
            x.key("Return")
            x._wait(lambda: os.path.exists(page_path), 300, "the export wrote nothing")
            app.wait_idle(timeout=120)
    finally:
        chooser.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    return page_path


def with_viewer(page_path, viewer, pages):
    """A copy of the page (in `pages`) carrying the viewer build of the folder `viewer`."""
    with open(page_path, encoding="utf-8") as f:
        html = f.read()
    for blob, name in (("tarvekpp-wasm", "tarvekpp-web_bg.wasm"), ("tarvekpp-glue", "tarvekpp-web.js")):
        with open(os.path.join(viewer, name), "rb") as f:
            text = base64.b64encode(gzip.compress(f.read(), 9, mtime=0)).decode()
        # The first element takes the whole blob (the loader joins the elements' texts), the others go.
        first = True

        def swap(m):
            nonlocal first
            if not first:
                return ""
            first = False
            return m.group(1) + text + "</script>"
        html = re.sub(r'(<script[^>]* data-of="%s"[^>]*>)[^<]*</script>' % blob, swap, html)
    os.makedirs(pages, exist_ok=True)
    out = os.path.join(pages, "swapped-" + os.path.basename(page_path))
    with open(out, "w", encoding="utf-8") as f:
        f.write(html)
    return out


def node_open_ms(page_path):
    """The module's open of the page's project under node, as the page's loader runs it without a
    canvas (ms), or None without node."""
    node = shutil.which("node")
    if not node:
        return None
    from export_e2e_test import BUILT_IN_RUNNER
    runner = BUILT_IN_RUNNER.replace(
        "console.log(JSON.stringify({layers:",
        "const t = globalThis.tarvekpp.times;\n"
        "console.log(JSON.stringify({open_ms: t.opened - (t.gl ?? t.module), layers:")
    tmp = tempfile.mkdtemp(prefix="tarvek-bench-node-")
    try:
        path = os.path.join(tmp, "run.mjs")
        with open(path, "w") as f:
            f.write(runner)
        r = subprocess.run([node, path, page_path, os.path.join(tmp, "loader.mjs")], capture_output=True, text=True,
                           timeout=600)
        if r.returncode != 0:
            raise RuntimeError(r.stderr)
        import json
        return json.loads(r.stdout.strip().splitlines()[-1])["open_ms"]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def quantiles(gaps):
    if not gaps:
        return (0, 0, 0)
    s = sorted(gaps)
    return (statistics.median(s), s[min(len(s) - 1, int(0.9 * len(s)))], s[-1])


PHASES = (("parse", "parsed"), ("load", "start"), ("module", "module"), ("gl", "gl"), ("open", "opened"),
          ("draw", "ready"))


def cpu_ms(stat_path):
    """User plus system CPU time (ms) of a process or thread."""
    with open(stat_path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


class CpuSampler:
    """Samples every 10 ms the CPU time of the browser's page renderers (their main threads apart) and
    of its GPU process, with the wall clock; the browser's own UI renderer is left out."""

    def __init__(self, browser_pid):
        parents = {}
        for d in os.listdir("/proc"):
            if d.isdigit():
                try:
                    with open(f"/proc/{d}/stat") as f:
                        parents[int(d)] = int(f.read().rsplit(")", 1)[1].split()[1])
                except OSError:
                    pass
        self.procs = {}
        for pid in parents:
            p = pid
            while p in parents and p not in (browser_pid, 0, 1):
                p = parents[p]
            if p != browser_pid:
                continue
            try:
                with open(f"/proc/{pid}/cmdline") as f:
                    cmd = f.read().replace("\0", " ")
            except OSError:
                continue
            if "--type=renderer" in cmd and "--top-chrome-webui" not in cmd:
                self.procs[pid] = "renderer"
            elif "--type=gpu-process" in cmd:
                self.procs[pid] = "gpu"
        self.samples = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            row = {}
            for pid, kind in self.procs.items():
                try:
                    row[pid] = (cpu_ms(f"/proc/{pid}/task/{pid}/stat"), cpu_ms(f"/proc/{pid}/stat"))
                except OSError:
                    pass
            self.samples.append((time.time(), row))
            time.sleep(0.01)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def phases(self, wall0, times):
        """CPU per phase: {phase: (wall, main, work, gpu)} for the page's marks (ms after wall0, s)."""
        if not self.samples:
            return {}
        first, last = self.samples[0][1], self.samples[-1][1]
        grown = {p: last[p][1] - first[p][1] for p in last if p in first and self.procs[p] == "renderer"}
        page = max(grown, key=grown.get) if grown else None

        def at(ms):
            row = min(self.samples, key=lambda s: abs(s[0] - (wall0 + ms / 1000.0)))[1]
            main, total = row.get(page, (0.0, 0.0))
            return main, total - main, sum(v[1] for p, v in row.items() if self.procs[p] == "gpu")

        out, before, t_before = {}, at(0.0), 0.0
        for name, mark in PHASES:
            now = at(times[mark])
            out[name] = (times[mark] - t_before, *(n - b for n, b in zip(now, before)))
            before, t_before = now, times[mark]
        return out


def one_run(page_path, shots, tag, seconds, settle):
    with chromium.Browser(WIDTH, HEIGHT) as b:
        page = b.open("about:blank")
        page.call("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        time.sleep(settle)
        with CpuSampler(b.proc.pid) as cpu:
            wall0 = time.time()
            page.navigate("file://" + page_path, timeout=600)
            page.wait_for("globalThis.tarvekpp && tarvekpp.state !== 'loading'", timeout=600, interval=0.02)
        t = page.evaluate("tarvekpp.times")
        if page.evaluate("tarvekpp.state") != "ready":
            raise RuntimeError(f"the viewer failed: {page.errors}")
        if page.evaluate("tarvekpp.compare") == "loading":
            page.wait_for("tarvekpp.compare !== 'loading'", timeout=600)
        page.wait_for("tarvekpp.settled", timeout=600)
        if shots:
            os.makedirs(shots, exist_ok=True)
            with open(os.path.join(shots, f"{tag}-opened.png"), "wb") as f:
                f.write(page.screenshot_png())
        t["parsed"] = page.evaluate("performance.getEntriesByType('navigation')[0].domInteractive")
        t.setdefault("gl", t["module"])
        out = {"open": t["opened"] - t["gl"], "first": t["ready"], "module": t["module"], "start": t["start"],
               "parsed": t["parsed"], "cpu": cpu.phases(wall0, t)}
        for kind in ("pan", "zoom"):
            since = page.evaluate("performance.now()")
            out[kind] = quantiles(page.evaluate(f"({GESTURE})('{kind}', {seconds})", timeout=120))
            out[kind + "_own"] = page.evaluate(
                f"Math.max(0, ...tarvekpp.frames.filter(f => f[0] >= {since}).map(f => f[1]))")
            page.wait_for("tarvekpp.settled", timeout=600)
        if shots:
            with open(os.path.join(shots, f"{tag}-moved.png"), "wb") as f:
                f.write(page.screenshot_png())
        if page.errors:
            raise RuntimeError(f"console errors: {page.errors}")
        return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("designs", nargs="+")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=4.0)
    ap.add_argument("--pages", default=os.path.join(tempfile.gettempdir(), "tarvek-bench-pages"))
    ap.add_argument("--shots")
    ap.add_argument("--node", action="store_true")
    ap.add_argument("--viewer", help="a viewer build folder put into each page before it is timed")
    ap.add_argument("--settle", type=float, default=3.0, help="seconds between the browser's start and the page")
    a = ap.parse_args()
    if not chromium.CHROMIUM:
        sys.exit("no chromium")
    print("load average %.1f %.1f %.1f on %d cores" % (*os.getloadavg(), os.cpu_count()))
    print(f"{'page':28} {'run':>3} {'parsed':>6} {'start':>6} {'module':>6} {'open':>6} {'first':>6} {'ratio':>5}   "
          f"{'pan med/p90/max':>17} {'own max':>7}   {'zoom med/p90/max':>17} {'own max':>7}  (ms)")
    for design in a.designs:
        page_path = export_page(design, a.pages)
        if a.viewer:
            page_path = with_viewer(page_path, a.viewer, a.pages)
        name = os.path.basename(page_path)
        ratios = []
        for i in range(a.runs):
            r = one_run(page_path, a.shots, f"{name}-{i}", a.seconds, a.settle)
            ratios.append(r["first"] / r["open"])
            fmt = lambda q: "/".join(f"{v:.0f}" for v in q)
            print(f"{name:28} {i:>3} {r['parsed']:6.0f} {r['start']:6.0f} {r['module']:6.0f} {r['open']:6.0f} "
                  f"{r['first']:6.0f} {ratios[-1]:5.2f}   {fmt(r['pan']):>17} {r['pan_own']:7.0f}   "
                  f"{fmt(r['zoom']):>17} {r['zoom_own']:7.0f}", flush=True)
            print(f"{'':28}     cpu ms (wall/main/work/gpu): " + "  ".join(
                f"{k} {'/'.join(f'{v:.0f}' for v in r['cpu'][k])}" for k, _ in PHASES if k in r["cpu"]), flush=True)
        if a.node:
            print(f"{name:28} node open {node_open_ms(page_path):.0f} ms")


if __name__ == "__main__":
    main()
