"""The interactive viewer export in the real program: a real design opened, "Export interactive viewer"
chosen in the command palette, the file named through the desktop's chooser (a fake portal), and the
written page taken apart: its blobs decode back to a project archive and to the viewer build given in
TARVEKPP_VIEWER, and its loader, run under node with a stand-in document, starts that build with the
module's bytes."""
import base64
import gzip
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import fake_portal  # noqa: E402
from fake_portal import uri  # noqa: E402
from harness import XServer  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb")
DESIGN = os.path.abspath(os.path.join(DATA, "altium-wifi", "sandbox-odb_wifi.tgz"))
TITLE = "sandbox-odb_wifi \u2014 Tarvek++"

# The viewer build: a script module that keeps what it was started with, and module bytes.
GLUE = "export default async function start(o) { globalThis.started = o; }\n"
WASM = b"\0asm\x01\0\0\0" + bytes(range(256)) * 40

# Runs the page's loader with a document made of the page's script elements; the import of the
# unpacked script goes through the object URL the loader made.
NODE_RUNNER = r"""
import fs from 'node:fs';
import {resolveObjectURL} from 'node:buffer';
const page = fs.readFileSync(process.argv[2], 'utf8');
const elements = [...page.matchAll(/<script([^>]*)>([\s\S]*?)<\/script>/g)]
  .map(m => ({attrs: m[1], textContent: m[2]}));
const shown = {};
globalThis.document = {
  querySelectorAll(sel) {
    const id = /data-of="([^"]*)"/.exec(sel)[1];
    return elements.filter(e => e.attrs.includes(`data-of="${id}"`));
  },
  getElementById(id) { return id === 'tarvekpp_got' ? (shown[id] ??= {textContent: ''}) : null; },
};
globalThis.load_module = async url => {
  const text = await resolveObjectURL(url).text();
  return import('data:text/javascript;base64,' + Buffer.from(text).toString('base64'));
};
const loader = elements.find(e => e.attrs.includes('type="module"')).textContent;
fs.writeFileSync(process.argv[3], loader.replace('import(url)', 'globalThis.load_module(url)'));
await import(process.argv[3]);
const module = Buffer.from(globalThis.started.module_or_path);
console.log(JSON.stringify({text: shown.tarvekpp_got.textContent, module: module.toString('base64')}));
"""

# The page's loader with the program's own web viewer: a document with no canvas, so the viewer opens
# the page's project and stops short of drawing; the glue's layer_count() then reports what it opened.
BUILT_IN_RUNNER = NODE_RUNNER.replace(
    "const shown = {};",
    "const shown = {};\n"
    "for (const e of elements) e.getAttribute = n => (new RegExp(` ${n}=\"([^\"]*)\"`).exec(e.attrs) || [])[1] ?? null;\n"
    "globalThis.window = globalThis;",
).replace(
    "return import(",
    "return globalThis.glue = await import(",
).replace(
    "loader.replace('import(url)', 'globalThis.load_module(url)')",
    "loader.replace('import(url)', 'globalThis.load_module(url)')"
    ".replace('await viewer.default(', 'globalThis.viewer_summary = await viewer.default(')",
).replace(
    "const module = Buffer.from(globalThis.started.module_or_path);\n"
    "console.log(JSON.stringify({text: shown.tarvekpp_got.textContent, module: module.toString('base64')}));",
    "console.log(JSON.stringify({layers: globalThis.glue.layer_count(), summary: globalThis.viewer_summary}));",
)


def blobs_of(page):
    """Each blob's first element's attributes and its bytes, joined from its chunks."""
    out = {}
    for m in re.finditer(r'<script ([^>]*data-of="([^"]+)"[^>]*)>([^<]*)</script>', page):
        attrs, name, text = m.groups()
        blob = out.setdefault(name, {"attrs": attrs, "b64": ""})
        blob["b64"] += text.strip()
    return {k: (v["attrs"], base64.b64decode(v["b64"])) for k, v in out.items()}


class ExportTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {DESIGN}")
            self.skipTest(f"no test data at {DESIGN}")
        self.tmp = tempfile.mkdtemp(prefix="tarvek-export-e2e-")
        self.viewer = os.path.join(self.tmp, "viewer")
        os.makedirs(self.viewer)
        with open(os.path.join(self.viewer, "tarvekpp-web.js"), "w") as f:
            f.write(GLUE)
        with open(os.path.join(self.viewer, "tarvekpp-web_bg.wasm"), "wb") as f:
            f.write(WASM)
        self.chooser = fake_portal.Chooser(self.tmp)

    def tearDown(self):
        self.chooser.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def export(self, page_path, env):
        """Opens the design, exports the viewer through the command palette into page_path and
        checks the save dialog's request."""
        with XServer(window_manager=True) as x:
            app = x.start_app([DESIGN], data_home=os.path.join(self.tmp, "data"),
                              extra_env={"DBUS_SESSION_BUS_ADDRESS": self.chooser.address, **env})
            x.wait_design(app, TITLE, timeout=90)
            self.chooser.answer(uri(page_path))
            x.key("ctrl+k")
            app.wait_idle(timeout=30)
            x.xdotool("type", "--delay", "20", "Export interactive viewer")
            app.wait_idle(timeout=30)
            x.key("Return")
            x._wait(lambda: os.path.exists(page_path), 60, "the export wrote nothing")
            self.assertTrue(app.wait_idle(timeout=60), "the program did not settle after the export")
            asked = self.chooser.calls()[-1]
            self.assertEqual(asked["method"], "SaveFile")
            self.assertEqual(asked["title"], "Export interactive viewer")
            self.assertEqual(asked["options"]["current_name"], "sandbox-odb_wifi.html")
            x.screenshot("export_done.png")
        with open(page_path, encoding="utf-8") as f:
            return f.read()

    def run_node(self, runner_text, page_path):
        """Runs a runner script on the page under node; its last output line as JSON, or None
        without node."""
        node = shutil.which("node")
        if not node:
            return None  # the page's own loader needs a JavaScript engine to run
        runner = os.path.join(self.tmp, "run.mjs")
        with open(runner, "w") as f:
            f.write(runner_text)
        r = subprocess.run([node, runner, page_path, os.path.join(self.tmp, "loader.mjs")], capture_output=True,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout.strip().splitlines()[-1])

    def test_export_writes_a_page_that_starts_the_viewer_build(self):
        page_path = os.path.join(self.tmp, "wifi page.html")
        page = self.export(page_path, {"TARVEKPP_VIEWER": self.viewer})
        self.assertTrue(page.startswith("<!doctype html>\n"))
        self.assertTrue(page.endswith("</html>\n"))
        self.assertIn("<title>sandbox-odb_wifi &#8212; Tarvek++</title>", page)
        self.assertTrue(page.isascii())
        blobs = blobs_of(page)
        self.assertEqual(sorted(blobs), ["tarvekpp-glue", "tarvekpp-project", "tarvekpp-wasm"])
        attrs, project = blobs["tarvekpp-project"]
        self.assertIn('data-name="sandbox-odb_wifi.tarvekpp"', attrs)
        self.assertRegex(attrs, r'data-export-id="[0-9a-f]{32}"')
        # The project is a whole project archive holding the design's files.
        with zipfile.ZipFile(io.BytesIO(project)) as z:
            self.assertIsNone(z.testzip())
            names = z.namelist()
            self.assertEqual(names[0], "tarvekpp.json")
            self.assertTrue(any(n.endswith("/matrix/matrix") for n in names), names[:10])
            manifest = json.loads(z.read("tarvekpp.json"))
            self.assertIn("ui", manifest)
        self.assertEqual(gzip.decompress(blobs["tarvekpp-wasm"][1]), WASM)
        self.assertEqual(gzip.decompress(blobs["tarvekpp-glue"][1]).decode(), GLUE)

        started = self.run_node(NODE_RUNNER, page_path)
        if started is None:
            return
        self.assertEqual(started["text"], "Starting the viewer\u2026")
        self.assertEqual(base64.b64decode(started["module"]), WASM)

    def test_the_built_in_viewer_opens_the_exported_project(self):
        if not os.environ.get("TARVEKPP_WEB_BUILTIN"):
            self.skipTest("this build of the program carries no web viewer")
        page_path = os.path.join(self.tmp, "wifi.html")
        page = self.export(page_path, {})
        self.assertEqual(sorted(blobs_of(page)), ["tarvekpp-glue", "tarvekpp-project", "tarvekpp-wasm"])
        opened = self.run_node(BUILT_IN_RUNNER, page_path)
        if opened is None:
            self.skipTest("no node to run the page")
        self.assertEqual(opened["layers"], 22)
        self.assertEqual(opened["summary"]["name"], "sandbox-odb_wifi")
        self.assertEqual(len(opened["summary"]["layers"]), 22)
        self.assertEqual(opened["summary"]["comments"], [])


if __name__ == "__main__":
    unittest.main()
