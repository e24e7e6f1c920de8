#!/usr/bin/env python3
"""Checks that every #include of the sources runs down the layers, never up or sideways.

    base <- odb <- board <- design, step, review <- engine <- render <- ui <- app
    update sees base alone; app also sees update; web and tools sit beside ui (above render)

An area sees its own headers and those of the areas below it; headless areas see no GUI, GL or window
system headers. Prints one line per include that breaks this (file:line: what) and exits 1 if any.
usage: check_layers.py [ROOT]
"""

import pathlib
import re
import subprocess
import sys

# The areas each area includes directly; what those see is seen too.
DIRECT = {
    "base": [],
    "odb": ["base"],
    "board": ["odb"],
    "design": ["board"],
    "step": ["base"],
    "review": ["odb"],
    "engine": ["design", "step", "review"],
    "update": ["base"],
    "render": ["engine"],
    "ui": ["render"],
    "app": ["ui", "update"],
    "web": ["render"],
    "raster": ["board"],  # tools/raster, the developer tools' picture library
    "tools": ["render", "raster"],
}

# System headers that belong to a layer and those above it: the headless areas draw nothing.
THIRD_PARTY = [
    (re.compile(r"^(EGL|GLES[0-9]*|GL)/"), "render"),
    (re.compile(r"^imgui(_internal)?\.h$"), "ui"),
    (re.compile(r"^(GLFW|X11|xcb|systemd)/"), "app"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def seen_by(area, memo={}):
    if area not in memo:
        seen = {area}
        for lower in DIRECT[area]:
            seen |= seen_by(lower)
        memo[area] = seen
    return memo[area]


def area_of(rel):
    """The area of a path relative to the root, or None for files outside the layered code."""
    parts = rel.parts
    if len(parts) >= 2 and parts[0] == "src" and parts[1] in DIRECT:
        return parts[1]
    if len(parts) >= 2 and parts[0] == "tools":
        return "raster" if parts[1] == "raster" else "tools"
    return None


def tracked_sources(root):
    try:
        out = subprocess.run(["git", "-C", str(root), "ls-files", "--", "src", "tools"], check=True,
                             capture_output=True, text=True).stdout.split("\n")
        files = [root / f for f in out if f]
    except (OSError, subprocess.CalledProcessError):
        files = [p for d in ("src", "tools") for p in (root / d).rglob("*")]
    return sorted(p for p in files if p.suffix in (".h", ".hpp", ".cpp", ".cc", ".inc") and p.is_file())


def included_area(root, source, name):
    """The area of the header `name` included by `source` (quoted form), or None."""
    for base in (source.parent, root / "src", root / "tools"):
        candidate = (base / name).resolve()
        if candidate.is_file():
            try:
                return area_of(candidate.relative_to(root))
            except ValueError:
                return None
    first = name.split("/", 1)[0]
    return first if first in DIRECT and "/" in name else None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
    problems = []
    files = tracked_sources(root)
    for source in files:
        rel = source.relative_to(root)
        area = area_of(rel)
        if area is None:
            continue
        allowed = seen_by(area)
        for number, line in enumerate(source.read_text(encoding="utf-8", errors="replace").split("\n"), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            if kind == '"':
                target = included_area(root, source, name)
                if target is not None and target not in allowed:
                    problems.append(f"{rel}:{number}: {area} includes {name} of {target}, a layer it may not see")
            else:
                for pattern, layer in THIRD_PARTY:
                    if pattern.match(name) and layer not in allowed:
                        problems.append(f"{rel}:{number}: {area} includes <{name}>, which only {layer} and the "
                                        "layers above it may use")
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layering", file=sys.stderr)
        return 1
    print(f"check_layers: {len(files)} files, every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
