// The viewer's start-up and page, appended to the module's factory (tarvekpp_factory) so that the
// whole is one ES module: the page's loader imports it and calls the default export with the module's
// bytes. The packed project is read from the page's script elements, as the loader reads its blobs.

let viewer_module = null; // the started module, for layer_count()

// The bytes of a blob of the page: its elements' base64 text in document order.
function page_blob(id) {
  const parts = [...document.querySelectorAll(`script[data-of="${id}"]`)];
  const text = parts.map(e => e.textContent.trim()).join('');
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return {bytes: out, name: (parts[0] && parts[0].getAttribute && parts[0].getAttribute('data-name')) || 'project.tarvekpp'};
}

function with_text(M, text, fn) {
  const n = M.lengthBytesUTF8(text) + 1;
  const p = M._malloc(n);
  M.stringToUTF8(text, p, n);
  try { return fn(p); } finally { M._free(p); }
}

function open_project(M, blob) {
  const p = M._malloc(Math.max(blob.bytes.length, 1));
  M.HEAPU8.set(blob.bytes, p);
  try {
    const rc = with_text(M, blob.name, name => M._tv_open(p, blob.bytes.length, name));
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

// Layers of the open project (0 before one is open).
export function layer_count() {
  return viewer_module ? viewer_module._tv_layer_count() : 0;
}

// Instantiates the module from {module_or_path}, opens the page's project and, when the page has its
// canvas, shows the viewer. Resolves to the viewer's summary (name, layers, comments).
export default async function start({module_or_path} = {}) {
  const wasm = await module_bytes(module_or_path);
  const M = await tarvekpp_factory({wasmBinary: wasm, print: t => console.log(t), printErr: t => console.error(t)});
  viewer_module = M;
  const summary = () => JSON.parse(M.UTF8ToString(M._tv_summary()));
  try {
    open_project(M, page_blob('tarvekpp-project'));
  } catch (e) {
    show_failure(e.message);
    throw e;
  }
  const canvas = typeof document.getElementById === 'function' && document.getElementById('tarvekpp_canvas');
  if (canvas && canvas.getContext) show(M, canvas, summary());
  return summary();
}

function show_failure(text) {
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

// The viewer on the page: the board on the canvas, a side panel with the design's name, its layers
// (visibility toggles) and the review's comments, and the comments' markers over the board.
function show(M, canvas, info) {
  const rc = with_text(M, '#tarvekpp_canvas', sel => M._tv_start_gl(sel));
  if (rc !== 0) { show_failure(M.UTF8ToString(M._tv_error())); return; }
  const loading = document.getElementById('tarvekpp_loading');
  if (loading) loading.remove();

  const panel = css(el('div'), 'position:absolute;left:0;top:0;bottom:0;width:260px;overflow:auto;' +
    'background:#141414;color:#d4d4d4;font:13px system-ui,sans-serif;border-right:1px solid #262626;' +
    'box-sizing:border-box;padding:12px');
  panel.append(el('div', info.name, 'font-size:15px;font-weight:600;color:#f5f5f5'));
  if (info.step) panel.append(el('div', 'Step ' + info.step, 'color:#a1a1a1;margin:2px 0 10px'));
  panel.append(el('div', 'Layers', 'font-weight:600;margin:8px 0 4px;color:#f5f5f5'));
  info.layers.forEach((layer, i) => {
    const row = css(el('label'), 'display:flex;align-items:center;gap:6px;padding:2px 0;cursor:pointer');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = layer.visible;
    box.addEventListener('change', () => { M._tv_set_visible(i, box.checked ? 1 : 0); redraw(); });
    const swatch = el('span', '', `width:12px;height:12px;border-radius:2px;flex:none;background:${rgba(layer.color)}`);
    row.append(box, swatch, el('span', layer.name, 'overflow:hidden;text-overflow:ellipsis;white-space:nowrap'));
    row.title = layer.group;
    panel.append(row);
  });
  panel.append(el('div', `Comments (${info.comments.length})`, 'font-weight:600;margin:12px 0 4px;color:#f5f5f5'));
  const markers = [];
  info.comments.forEach((c, k) => {
    const item = css(el('div'), 'padding:6px;margin:4px 0;border:1px solid #262626;border-radius:4px;cursor:pointer');
    item.append(el('div', `${k + 1}. ${c.place} · ${c.status} · ${c.severity}`, 'color:#a1a1a1;font-size:12px'));
    item.append(el('div', c.body, 'white-space:pre-wrap;word-break:break-word'));
    if (c.author) item.append(el('div', c.author, 'color:#737373;font-size:12px'));
    if (c.at) {
      item.addEventListener('click', () => { view.cx = c.at[0]; view.cy = c.at[1]; redraw(); });
      const m = el('div', String(k + 1), 'position:absolute;transform:translate(-50%,-100%);background:#1a8cff;' +
        'color:#fff;font:600 11px system-ui,sans-serif;padding:1px 5px;border-radius:8px 8px 8px 0;pointer-events:none');
      markers.push({el: m, at: c.at});
      document.body.append(m);
    }
    panel.append(item);
  });
  document.body.append(panel);

  // The view: centre in mm (the drawings' frame, y up) and millimetres per device pixel.
  const view = {cx: 0, cy: 0, mpp: 0.05};
  const dpr = () => window.devicePixelRatio || 1;
  const area = () => ({left: panel.offsetWidth, width: Math.max(canvas.clientWidth - panel.offsetWidth, 1),
                       height: Math.max(canvas.clientHeight, 1)});
  // Centre of the free area (right of the panel) in CSS pixels.
  const fit = () => {
    const a = area(), e = info.extent || [-50, -50, 50, 50];
    const w = Math.max(e[2] - e[0], 1e-3), h = Math.max(e[3] - e[1], 1e-3);
    view.mpp = Math.max(w / (a.width * 0.9), h / (a.height * 0.9)) / dpr();
    // The board's centre sits in the middle of the free area, so the canvas centre is offset by half
    // the panel to the left.
    view.cx = (e[0] + e[2]) / 2 - (a.left / 2) * dpr() * view.mpp;
    view.cy = (e[1] + e[3]) / 2;
  };
  const to_board = (sx, sy) => [view.cx + (sx - canvas.clientWidth / 2) * dpr() * view.mpp,
                                view.cy - (sy - canvas.clientHeight / 2) * dpr() * view.mpp];
  const to_screen = (x, y) => [(x - view.cx) / (dpr() * view.mpp) + canvas.clientWidth / 2,
                               canvas.clientHeight / 2 - (y - view.cy) / (dpr() * view.mpp)];
  let pending = false;
  function redraw() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      const w = Math.max(1, Math.round(canvas.clientWidth * dpr())), h = Math.max(1, Math.round(canvas.clientHeight * dpr()));
      if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
      M._tv_draw(w, h, view.cx, view.cy, view.mpp, dpr());
      for (const m of markers) {
        const [x, y] = to_screen(m.at[0], m.at[1]);
        m.el.style.left = x + 'px';
        m.el.style.top = y + 'px';
        m.el.style.display = x < panel.offsetWidth || x > canvas.clientWidth || y < 0 || y > canvas.clientHeight ? 'none' : '';
      }
    });
  }
  // Drag pans; the wheel zooms about the pointer; a double click fits the board again.
  let drag = null;
  canvas.addEventListener('pointerdown', e => { drag = {x: e.clientX, y: e.clientY}; canvas.setPointerCapture(e.pointerId); });
  canvas.addEventListener('pointermove', e => {
    if (!drag) return;
    view.cx -= (e.clientX - drag.x) * dpr() * view.mpp;
    view.cy += (e.clientY - drag.y) * dpr() * view.mpp;
    drag = {x: e.clientX, y: e.clientY};
    redraw();
  });
  const end = () => { drag = null; };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
  canvas.addEventListener('wheel', e => {
    e.preventDefault();
    const r = canvas.getBoundingClientRect(), sx = e.clientX - r.left, sy = e.clientY - r.top;
    const [bx, by] = to_board(sx, sy);
    const step = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaY;
    view.mpp = Math.min(Math.max(view.mpp * Math.exp(step * 0.002), 1e-5), 100);
    // Keep the board point under the pointer where it was.
    view.cx = bx - (sx - canvas.clientWidth / 2) * dpr() * view.mpp;
    view.cy = by + (sy - canvas.clientHeight / 2) * dpr() * view.mpp;
    redraw();
  }, {passive: false});
  canvas.addEventListener('dblclick', () => { fit(); redraw(); });
  window.addEventListener('resize', redraw);
  fit();
  redraw();
}
