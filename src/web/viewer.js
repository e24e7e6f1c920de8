// The viewer's start-up and page, appended to the module's factory (tarvekpp_factory) so that the
// whole is one ES module: the page's loader imports it and calls the default export with the module,
// compiled already or as bytes. The packed project (and the revision compared with) are read from the
// page's script elements, as the loader reads its blobs.
//
//   start -> open the project -> show: panel, markers, the view the review was left at -> frames until
//   the first board is whole ("ready") -> open the revision compared with, when the page carries one
//
// Each animation frame asks the module for one frame (tv_frame): the kept board canvas moved and scaled
// to the view at once, the next canvas drawn in pieces of a frame's time (the first one whole). The state of the viewer is
// published as globalThis.tarvekpp for automation (tests, measurements): state, view, times.

let viewer_module = null; // the started module, for layer_count()

// How long the view must rest before the board is drawn again for it (ms), and the drawing time of
// one frame (ms): the first board has no bound (nothing else goes on, and drawn in one go it comes
// sooner than in pieces that each wait for the GPU), later ones are drawn in pieces so that a frame
// stays short.
const SETTLE_MS = 120;
const FIRST_BUDGET_MS = Infinity;
const BUDGET_MS = 40;
const MIN_MM_PER_PT = 0.00001, MAX_MM_PER_PT = 50;

// Base64 text as bytes, decoded by the browser itself where it can (no string of bytes in between).
function base64_bytes(text) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

// The bytes of a blob of the page: its elements' base64 text in document order; null when the page
// has no such blob.
function page_blob(id) {
  const parts = [...document.querySelectorAll(`script[data-of="${id}"]`)];
  if (!parts.length) return null;
  const out = base64_bytes(parts.map(e => e.textContent.trim()).join(''));
  return {bytes: out, name: (parts[0] && parts[0].getAttribute && parts[0].getAttribute('data-name')) || 'project.tarvekpp'};
}

function with_text(M, text, fn) {
  const n = M.lengthBytesUTF8(text) + 1;
  const p = M._malloc(n);
  M.stringToUTF8(text, p, n);
  try { return fn(p); } finally { M._free(p); }
}

function open_blob(M, blob, open) {
  const p = M._malloc(Math.max(blob.bytes.length, 1));
  M.HEAPU8.set(blob.bytes, p);
  try {
    const rc = with_text(M, blob.name, name => open(p, blob.bytes.length, name));
    if (rc !== 0) throw new Error(M.UTF8ToString(M._tv_error()));
  } finally { M._free(p); }
}

async function module_bytes(source) {
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  if (typeof source === 'string' || source instanceof URL) source = await fetch(source);
  if (source && typeof source.arrayBuffer === 'function') return new Uint8Array(await source.arrayBuffer());
  throw new Error('no WebAssembly module given');
}

// The started module from a compiled WebAssembly.Module (through the factory's instantiateWasm hook;
// its failure rejects the start, which the factory alone would not) or from the module's bytes.
async function instantiate(source, options) {
  if (typeof WebAssembly !== 'undefined' && source instanceof WebAssembly.Module) {
    let fail;
    const failed = new Promise((_, reject) => { fail = reject; });
    options.instantiateWasm = (imports, ready) => {
      WebAssembly.instantiate(source, imports).then(instance => ready(instance, source), fail);
      return {};
    };
    return Promise.race([tarvekpp_factory(options), failed]);
  }
  return tarvekpp_factory({...options, wasmBinary: await module_bytes(source)});
}

// Layers of the open project (0 before one is open).
export function layer_count() {
  return viewer_module ? viewer_module._tv_layer_count() : 0;
}

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

// Instantiates the module from {module_or_path} (a WebAssembly.Module, bytes, a URL or a response, or a
// promise of one), opens the page's project and, when the page has its canvas, shows the viewer.
// Resolves to the viewer's summary (name, layers, comments).
export default async function start({module_or_path} = {}) {
  const state = globalThis.tarvekpp = {state: 'loading', times: {start: now()}};
  const M = await instantiate(await module_or_path, {print: t => console.log(t), printErr: t => console.error(t)});
  viewer_module = M;
  state.times.module = now();
  const summary = () => JSON.parse(M.UTF8ToString(M._tv_summary()));
  // The canvas's renderer first: the GPU compiles its pipelines while the project is opened.
  const canvas = typeof document.getElementById === 'function' && document.getElementById('tarvekpp_canvas');
  let drawing = false;
  if (canvas && canvas.getContext) {
    const dpr = window.devicePixelRatio || 1;
    const rc = with_text(M, '#tarvekpp_canvas', sel => M._tv_start_gl(sel, Math.round(canvas.clientWidth * dpr),
                                                                         Math.round(canvas.clientHeight * dpr)));
    if (rc !== 0) show_failure(M.UTF8ToString(M._tv_error()));
    drawing = rc === 0;
    state.times.gl = now();
  }
  try {
    open_blob(M, page_blob('tarvekpp-project'), (p, n, name) => M._tv_open(p, n, name));
  } catch (e) {
    show_failure(e.message);
    throw e;
  }
  state.times.opened = now();
  if (drawing) show(M, canvas, summary(), state);
  return summary();
}

function show_failure(text) {
  if (globalThis.tarvekpp) globalThis.tarvekpp.state = 'failed';
  const got = typeof document.getElementById === 'function' && document.getElementById('tarvekpp_got');
  if (got) got.textContent = 'The viewer could not open the project: ' + text;
}

function css(el, text) { el.style.cssText = text; return el; }
function el(tag, text, style) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (style) css(e, style);
  return e;
}
function rgba(c) {
  return `rgba(${Math.round(c[0] * 255)},${Math.round(c[1] * 255)},${Math.round(c[2] * 255)},${c[3]})`;
}
const clamp_scale = s => Math.min(Math.max(s, MIN_MM_PER_PT), MAX_MM_PER_PT);

// The viewer on the page: a side panel with the design's name, its layers in their groups (visibility
// toggles) and the review's comments; the board on the canvas right of it, with the comments' markers
// and, when the page carries the revision compared with, the split between the two.
function show(M, canvas, info, state) {
  const panel = css(el('div'), 'position:absolute;left:0;top:0;bottom:0;width:260px;overflow:auto;' +
    'background:#141414;color:#d4d4d4;font:13px system-ui,sans-serif;border-right:1px solid #262626;' +
    'box-sizing:border-box;padding:12px');
  panel.append(el('div', info.name, 'font-size:15px;font-weight:600;color:#f5f5f5'));
  if (info.step) panel.append(el('div', 'Step ' + info.step, 'color:#a1a1a1;margin:2px 0 10px'));
  const heading = text => el('div', text, 'font-weight:600;margin:12px 0 4px;color:#f5f5f5');
  const revision_note = el('div', '', 'color:#a1a1a1;font-size:12px;display:none');
  panel.append(revision_note);

  // Layers, in the program's groups; a layer may stand in two groups, so every box of a layer follows.
  panel.append(heading('Layers'));
  const boxes = info.layers.map(() => []);
  const set_visible = (i, on) => {
    if (!info.layers[i]) return;
    info.layers[i].visible = on;
    M._tv_set_visible(i, on ? 1 : 0);
    for (const b of boxes[i]) b.checked = on;
  };
  const layer_row = i => {
    const layer = info.layers[i];
    const row = css(el('label'), 'display:flex;align-items:center;gap:6px;padding:2px 0 2px 12px;cursor:pointer');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = layer.visible;
    box.dataset.layer = String(i);
    box.dataset.name = layer.name;
    box.addEventListener('change', () => { set_visible(i, box.checked); request(); });
    boxes[i].push(box);
    const swatch = el('span', '', `width:12px;height:12px;border-radius:2px;flex:none;background:${rgba(layer.color)}`);
    row.append(box, swatch, el('span', layer.name, 'overflow:hidden;text-overflow:ellipsis;white-space:nowrap'));
    row.title = layer.group;
    return row;
  };
  for (const g of info.groups || []) {
    const section = el('details');
    section.open = g.open;
    section.dataset.group = g.title;
    section.append(el('summary', g.title, 'cursor:pointer;color:#a1a1a1;font-size:12px;font-weight:500;padding:4px 0'));
    for (const i of g.members) section.append(layer_row(i));
    panel.append(section);
  }

  panel.append(heading(`Comments (${info.comments.length})`));
  const markers = [];
  const items = [];
  info.comments.forEach((c, k) => {
    const item = css(el('div'), 'padding:6px;margin:4px 0;border:1px solid #262626;border-radius:4px;cursor:pointer');
    item.dataset.comment = c.id;
    item.append(el('div', `${k + 1}. ${c.place} · ${c.status} · ${c.severity}`, 'color:#a1a1a1;font-size:12px'));
    item.append(el('div', c.body, 'white-space:pre-wrap;word-break:break-word'));
    if (c.author) item.append(el('div', c.author, 'color:#737373;font-size:12px'));
    item.addEventListener('click', () => show_comment(c, item));
    items.push(item);
    if (c.at) {
      const m = el('div', String(k + 1), 'position:absolute;transform:translate(-50%,-100%);background:#1a8cff;' +
        'color:#fff;font:600 11px system-ui,sans-serif;padding:1px 5px;border-radius:8px 8px 8px 0;pointer-events:none;' +
        'z-index:2');
      m.dataset.marker = String(k + 1);
      markers.push({el: m, at: c.at});
      document.body.append(m);
    }
    panel.append(item);
  });
  document.body.append(panel);
  const loading = document.getElementById('tarvekpp_loading');
  if (loading) loading.remove();

  // The canvas covers the free area right of the panel: its middle is the middle of what is seen.
  const place_canvas = () => {
    const left = panel.offsetWidth;
    canvas.style.left = left + 'px';
    canvas.style.width = `calc(100% - ${left}px)`;
  };
  place_canvas();

  // The view: centre in mm (the drawings' frame, y up) and millimetres per device pixel.
  const view = state.view = {cx: 0, cy: 0, mpp: 0.05};
  const dpr = () => window.devicePixelRatio || 1;
  const size = () => ({width: Math.max(canvas.clientWidth, 1), height: Math.max(canvas.clientHeight, 1)});
  // Frames the box [x0, y0, x1, y1] (mm) with the factor 1.08, as the program frames a box.
  const frame_box = e => {
    const a = size();
    const w = Math.max(e[2] - e[0], 0.001), h = Math.max(e[3] - e[1], 0.001);
    view.cx = (e[0] + e[2]) / 2;
    view.cy = (e[1] + e[3]) / 2;
    view.mpp = clamp_scale(1.08 * Math.max(w / a.width, h / a.height)) / dpr();
  };
  let compare = null; // {name, extent, split: fraction of the width}
  const fit = () => {
    let e = info.extent || [-50, -50, 50, 50];
    const o = compare && compare.extent;
    if (o) e = [Math.min(e[0], o[0]), Math.min(e[1], o[1]), Math.max(e[2], o[2]), Math.max(e[3], o[3])];
    frame_box(e);
  };
  const to_board = (sx, sy) => [view.cx + (sx - canvas.clientWidth / 2) * dpr() * view.mpp,
                                view.cy - (sy - canvas.clientHeight / 2) * dpr() * view.mpp];
  const to_screen = (x, y) => [(x - view.cx) / (dpr() * view.mpp) + canvas.clientWidth / 2,
                               canvas.clientHeight / 2 - (y - view.cy) / (dpr() * view.mpp)];

  // A comment shown as the program shows it: its layer made visible, the view centred on its point or
  // framing its area (with a margin of 0.6 times its longer side, at least 0.5 mm), then the view
  // remembered with it.
  function show_comment(c, item) {
    for (const it of items) it.style.borderColor = it === item ? '#1a8cff' : '#262626';
    if (c.layer !== null && c.layer !== undefined) set_visible(c.layer, true);
    if (c.frame && c.frame.box) {
      const [x0, y0, x1, y1] = c.frame.box;
      const margin = Math.max(0.6 * Math.max(x1 - x0, y1 - y0), 0.5);
      frame_box([x0 - margin, y0 - margin, x1 + margin, y1 + margin]);
    } else if (c.frame && c.frame.centre) {
      [view.cx, view.cy] = c.frame.centre;
    }
    if (c.view) {
      [view.cx, view.cy] = c.view.centre;
      if (c.view.mm_per_pt) view.mpp = clamp_scale(c.view.mm_per_pt) / dpr();
      if (c.view.layers) info.layers.forEach((_, i) => set_visible(i, c.view.layers.includes(i)));
    }
    moved();
  }

  // The split: the open design left of the divider, the revision compared with right of it.
  const divider = css(el('div'), 'position:absolute;top:0;bottom:0;width:14px;margin-left:-7px;cursor:ew-resize;' +
    'display:none;touch-action:none;z-index:1');
  divider.dataset.divider = '';
  divider.append(css(el('div'), 'position:absolute;left:5px;top:0;bottom:0;width:2px;background:#fff;' +
    'box-shadow:0 0 0 1px rgba(0,0,0,.55)'));
  divider.append(css(el('div', '\u2039\u203a'), 'position:absolute;left:-8px;top:50%;width:26px;height:26px;' +
    'margin-top:-15px;border:2px solid #fff;border-radius:50%;background:#0a0a0a;color:#ededed;' +
    'font:600 16px/24px system-ui,sans-serif;text-align:center'));
  const label = () => el('div', '', 'position:absolute;top:12px;padding:4px 8px;border-radius:6px;' +
    'background:rgba(0,0,0,.75);color:#fff;font:500 12px system-ui,sans-serif;white-space:nowrap;pointer-events:none;' +
    'display:none');
  const before = label(), after = label();
  before.dataset.splitLabel = 'before';
  after.dataset.splitLabel = 'after';
  document.body.append(divider, before, after);
  const split_px = () => compare ? Math.round(compare.split * canvas.clientWidth) : -1;
  const place_split = () => {
    if (!compare) return;
    const x = panel.offsetWidth + split_px();
    divider.style.display = '';
    divider.style.left = x + 'px';
    before.style.right = `calc(100% - ${x - 12}px)`;
    after.style.left = (x + 12) + 'px';
    before.style.display = split_px() > 60 ? '' : 'none';
    after.style.display = canvas.clientWidth - split_px() > 60 ? '' : 'none';
  };
  let split_drag = false;
  divider.addEventListener('pointerdown', e => { split_drag = true; divider.setPointerCapture(e.pointerId); e.stopPropagation(); });
  divider.addEventListener('pointermove', e => {
    if (!split_drag || !compare) return;
    const r = canvas.getBoundingClientRect();
    compare.split = Math.min(Math.max((e.clientX - r.left) / Math.max(r.width, 1), 0), 1);
    request();
  });
  const end_split = () => { split_drag = false; };
  divider.addEventListener('pointerup', end_split);
  divider.addEventListener('pointercancel', end_split);

  // Frames: one module frame per animation frame while anything is left to draw or the view moves.
  let raf = 0, last_move = -Infinity;
  state.frames = [];        // [start, duration] of the recent frames (ms), for measurements
  state.frame_count = 0;
  function request() {
    state.settled = false;
    if (!raf) raf = requestAnimationFrame(frame);
  }
  function moved() { last_move = now(); request(); }
  function frame() {
    raf = 0;
    const t0 = now();
    const w = Math.max(1, Math.round(canvas.clientWidth * dpr())), h = Math.max(1, Math.round(canvas.clientHeight * dpr()));
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    const first = state.state === 'loading';
    const split = compare ? Math.round(split_px() * dpr()) : -1;
    const rc = M._tv_frame(w, h, view.cx, view.cy, view.mpp, dpr(), split, t0 - last_move >= SETTLE_MS ? 1 : 0,
                           first ? FIRST_BUDGET_MS : BUDGET_MS);
    if (rc < 0) { show_failure(M.UTF8ToString(M._tv_error())); return; }
    for (const m of markers) {
      const [x, y] = to_screen(m.at[0], m.at[1]);
      m.el.style.left = (panel.offsetWidth + x) + 'px';
      m.el.style.top = y + 'px';
      m.el.style.display = x < 0 || x > canvas.clientWidth || y < 0 || y > canvas.clientHeight ? 'none' : '';
    }
    place_split();
    state.frame_count++;
    state.frames.push([t0, now() - t0]);
    if (state.frames.length > 600) state.frames.splice(0, 300);
    if (rc === 1) request();
    else {
      state.settled = true;
      if (first) became_ready();
    }
  }

  // Once the first board is whole: the revision compared with, when the page carries one.
  function became_ready() {
    state.times.ready = now();
    state.state = 'ready';
    const blob = page_blob('tarvekpp-compare');
    if (!blob) return;
    revision_note.style.display = '';
    revision_note.textContent = 'Opening the revision compared with\u2026';
    state.compare = 'loading';
    setTimeout(() => {
      try {
        open_blob(M, blob, (p, n, name) => M._tv_open_compare(p, n, name));
        const c = JSON.parse(M.UTF8ToString(M._tv_compare_summary()));
        compare = {name: c.name, extent: c.extent, split: 0.5};
        before.textContent = 'Before \u00b7 ' + info.design;
        after.textContent = 'After \u00b7 ' + c.name;
        revision_note.textContent = 'Compared with ' + c.name + ': drag the divider to show more of either';
        state.compare = 'ready';
        state.compare_split = () => compare.split;
        request();
      } catch (e) {
        revision_note.textContent = 'The revision compared with could not be opened: ' + e.message;
        state.compare = 'failed';
      }
    }, 0);
  }

  // Drag pans; the wheel zooms about the pointer; a double click fits the board again.
  let drag = null;
  canvas.addEventListener('pointerdown', e => { drag = {x: e.clientX, y: e.clientY}; canvas.setPointerCapture(e.pointerId); });
  canvas.addEventListener('pointermove', e => {
    if (!drag) return;
    view.cx -= (e.clientX - drag.x) * dpr() * view.mpp;
    view.cy += (e.clientY - drag.y) * dpr() * view.mpp;
    drag = {x: e.clientX, y: e.clientY};
    moved();
  });
  const end = () => { drag = null; };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
  canvas.addEventListener('wheel', e => {
    e.preventDefault();
    const r = canvas.getBoundingClientRect(), sx = e.clientX - r.left, sy = e.clientY - r.top;
    const [bx, by] = to_board(sx, sy);
    const step = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaY;
    view.mpp = clamp_scale(view.mpp * dpr() * Math.exp(step * 0.002)) / dpr();
    // Keep the board point under the pointer where it was.
    view.cx = bx - (sx - canvas.clientWidth / 2) * dpr() * view.mpp;
    view.cy = by + (sy - canvas.clientHeight / 2) * dpr() * view.mpp;
    moved();
  }, {passive: false});
  canvas.addEventListener('dblclick', () => { fit(); moved(); });
  window.addEventListener('resize', () => { place_canvas(); request(); });

  // Where the review was left, else the board fitted.
  if (info.view) {
    [view.cx, view.cy] = info.view.centre;
    view.mpp = clamp_scale(info.view.mm_per_pt) / dpr();
  } else {
    fit();
  }
  request();
}
