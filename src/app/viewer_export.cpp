/*
 * Builds the interactive viewer as one self-contained HTML page and writes it to disk.
 * build_viewer_page packs the project, and a compared revision when there is one, then gzips the
 * viewer's module and glue script. It writes all of them as base64 chunks into a page that has a
 * loading screen, its own progress bar and a loader module that unpacks and starts the viewer.
 * Progress runs through weighted stages whose sizes are estimated before any work starts.
 * export_viewer_job wraps the build with an atomic file write, and the SVG, identity and dialog
 * helpers supply the page's marks, its export id and the save dialog.
 */
#include "app/viewer_export.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "app/io.h"
#include "app/save.h"
#include "base/file.h"
#include "base/hash.h"
#include "engine/open_design.h"
#include "ui/logo.h"

namespace tarvek::app {

// [SECTION] Texts and marks of the page

const std::string_view kRightsNotice = "Copyright the Tarvek++ developers, GPL-3.0-or-later";

namespace {

constexpr std::string_view kProduct = "Tarvek++";
constexpr std::string_view kVersion = "2.1.3";

} // namespace

// The middle dot is not ASCII; where the page uses this text, it first passes through
// engine::escape_html_ascii.
std::string viewer_generator_text() {
    return fmt::format("{} {} \u00B7 {}", kProduct, kVersion, kRightsNotice);
}

namespace {

// Here it sizes the reserve in build_viewer_page, which allows 64 bytes of markup for each chunk
// of this size.
constexpr std::size_t kChunkBytes = 786'432; // one blob chunk of the page

// The rules of the loading screen, each "selector{declarations}".
constexpr std::string_view kStyle =
    "<style>"
    "html,body{margin:0;padding:0;width:100%;height:100%;overflow:hidden;background:#0a0a0a}"
    "#tarvekpp_canvas{position:absolute;inset:0;width:100%;height:100%;display:block}"
    "#tarvekpp_loading{position:absolute;inset:0;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;color:#a1a1a1;font:14px system-ui,sans-serif;pointer-events:none}"
    "#tarvekpp_track{width:min(320px,70vw);height:4px;border-radius:2px;background:#262626;overflow:hidden}"
    "#tarvekpp_bar{width:0;height:100%;background:#1a8cff}"
    "#tarvekpp_got{font-size:12px;font-variant-numeric:tabular-nums}"
    "</style>";

// The page's own progress while the browser parses it: tarvekpp_got(n) after every chunk, the total
// put in between the two halves.
constexpr std::string_view kGotHead = "<script>function tarvekpp_got(n){const t=";
// Math.min keeps the bar at 100 % if n passes the total; with a total of 5300000 and n of 2000000
// the bar is 37.7 % wide and the text reads "2.0 of 5.3 MB".
constexpr std::string_view kGotTail =
    ",b=document.getElementById('tarvekpp_bar'),g=document.getElementById('tarvekpp_got');"
    "if(b)b.style.width=(100*Math.min(n/t,1)).toFixed(1)+'%';"
    "if(g)g.textContent=(n/1e6).toFixed(1)+' of '+(t/1e6).toFixed(1)+' MB'}</script>";

// Unpacks the build's blobs and starts the viewer with its module; the project and the revision stay
// in the page for the viewer to read by name. The bytes go to the decompressor as a stream of their own
// (a Blob would send them through the browser's blob store and back), and the module is compiled as it
// comes out, beside the script's import; a browser that cannot compile a stream passes the bytes on.
// All ASCII, as the whole page.
constexpr std::string_view kLoader =
    "const text = id => Array.from(document.querySelectorAll('script[data-of=\"' + id + '\"]'),\n"
    "  e => e.textContent.trim()).join('');\n"
    "const bytes = id => {\n"
    "  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text(id));\n"
    "  const s = atob(text(id)), b = new Uint8Array(s.length);\n"
    "  for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i);\n"
    "  return b;\n"
    "};\n"
    "const gunzip = id => {\n"
    "  const b = bytes(id);\n"
    "  return new ReadableStream({start(c) { c.enqueue(b); c.close(); }})\n"
    "    .pipeThrough(new DecompressionStream('gzip'));\n"
    "};\n"
    "const got = document.getElementById('tarvekpp_got');\n"
    "if (got) got.textContent = 'Starting the viewer\\u2026';\n"
    "await new Promise(r => setTimeout(r, 0));\n"
    "const wasm = Promise.resolve().then(() => WebAssembly.compileStreaming(\n"
    "  new Response(gunzip('tarvekpp-wasm'), {headers: {'Content-Type': 'application/wasm'}})))\n"
    "  .catch(() => new Response(gunzip('tarvekpp-wasm')).arrayBuffer());\n"
    "const glue = await new Response(gunzip('tarvekpp-glue')).text();\n"
    "const url = URL.createObjectURL(new Blob([glue], {type: 'text/javascript'}));\n"
    "const viewer = await import(url);\n"
    "await viewer.default({module_or_path: await wasm});\n";

// A coordinate with at most one decimal, "12" rather than "12.0".
std::string svg_number(float v) {
    // Rounds to one decimal, then drops a trailing ".0" and the sign of a rounded negative zero:
    // 12.04 gives "12", 3.27 gives "3.3" and -0.04 gives "0".
    std::string s = fmt::format("{:.1f}", v);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s == "-0" ? "0" : s;
}

// SVG path data with no separators between commands, since their letters delimit them; any type
// other than Move, Line and Quad closes the subpath with Z.
std::string svg_path(const std::vector<ui::PathCmd>& outline) {
    std::string d;
    for (const ui::PathCmd& c : outline) {
        switch (c.type) {
        case ui::PathCmd::Move:
            d += fmt::format("M{} {}", svg_number(c.a), svg_number(c.b));
            break;
        case ui::PathCmd::Line:
            d += fmt::format("L{} {}", svg_number(c.a), svg_number(c.b));
            break;
        case ui::PathCmd::Quad:
            d += fmt::format("Q{} {} {} {}", svg_number(c.a), svg_number(c.b), svg_number(c.c),
                             svg_number(c.d));
            break;
        default:
            d += 'Z';
        }
    }
    return d;
}

} // namespace

std::string viewer_icon_svg() {
    // The plus mark centred in a square box.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    // Bounds come only from the end points of Move and Line, not from the control points of Quad.
    for (const ui::PathCmd& c : ui::logo_plus_outline()) {
        if (c.type != ui::PathCmd::Move && c.type != ui::PathCmd::Line) continue;
        x0 = std::min(x0, c.a), x1 = std::max(x1, c.a), y0 = std::min(y0, c.b), y1 = std::max(y1, c.b);
    }
    // The longer side sets the square, and the shorter one is padded equally on both sides: bounds
    // of x 0..10 and y 2..8 give side 10 and the viewBox "0 0 10 10".
    const float side = std::max(x1 - x0, y1 - y0);
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="{} {} {} {}">)"
                       R"(<path fill="#1a8cff" d="{}"/></svg>)",
                       svg_number(x0 - (side - (x1 - x0)) / 2), svg_number(y0 - (side - (y1 - y0)) / 2),
                       svg_number(side), svg_number(side), svg_path(ui::logo_plus_outline()));
}

// The word and the plus share one viewBox of the logo's size; the plus is drawn second, on top of
// the word.
std::string viewer_word_mark_svg() {
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {} {}" style="display:block">)"
                       R"(<path fill="#ededed" d="{}"/><path fill="#1a8cff" d="{}"/></svg>)",
                       svg_number(ui::kLogoWidth), svg_number(ui::kLogoHeight),
                       svg_path(ui::logo_word_outline()), svg_path(ui::logo_plus_outline()));
}

// Gives two 64-bit hashes as 32 hex digits. The first depends only on the packed project; the
// second depends on that hash and on the eight bytes of time_ms, low byte first. So exporting the
// same packed project again keeps the first half and changes the second.
std::string export_identity(std::string_view packed_project, std::uint64_t time_ms) {
    Fnv1a project;
    project.bytes(packed_project);
    Fnv1a time{project.h ^ 0x9E3779B97F4A7C15ULL};
    for (int i = 0; i < 8; ++i)
        time.byte(static_cast<unsigned char>(time_ms >> (8 * i)));
    return fmt::format("{:016x}{:016x}", project.h, time.h);
}

// A save-file dialog for .html whose suggested name is the project name, made safe by
// safe_file_name, with ".html" added.
FileDialogRequest export_viewer_request(std::string_view project_name) {
    FileDialogRequest q;
    q.kind = FileDialogKind::SaveFile;
    q.title = "Export interactive viewer";
    q.filters = {{"html", {"html"}}};
    q.suggested_name = fmt::format("{}.html", safe_file_name(project_name));
    return q;
}

// [SECTION] The job

namespace {

// The number of characters in padded base64 for n bytes: 10 bytes give 4 × 4 = 16, and 0 bytes
// give 0.
std::uint64_t base64_length(std::uint64_t n) {
    return 4 * ((n + 2) / 3);
}

// Caps at UINT64_MAX instead of wrapping, so a huge size still weighs as the largest stage; k must
// not be 0, and the callers pass 33 and 65.
std::uint64_t saturating_times(std::uint64_t k, std::uint64_t n) {
    return n > UINT64_MAX / k ? UINT64_MAX : k * n;
}

} // namespace

Result<std::string, std::string> build_viewer_page(const ViewerExport& job, engine::ProgressSink& sink) {
    // A small first report shows movement before packing starts.
    engine::Progress progress = engine::Progress::make(sink);
    progress.fraction = 0.02f;
    sink.report("", progress.fraction);

    // These are weights, not byte counts: packing counts 33 units per payload byte and writing 65
    // per module byte, and the stages share the bar in proportion. The floor of 1 keeps an empty
    // job from an estimate of 0.
    const double p = double(saturating_times(33, review::project_payload_size(job.manifest)));
    const double c = job.compared
                         ? double(saturating_times(33, review::project_payload_size(job.compared->manifest)))
                         : 0.0;
    const double w = double(saturating_times(65, job.build.wasm.size()));
    progress.set_estimate(std::max(p + c + w, 1.0));

    const engine::ProgressStage packing = progress.begin_stage("Packing the project", p);
    auto project = review::write_project(job.manifest, packing.fraction_sink());
    // Each failing step returns its message at once, before any page text exists.
    if (!project) return err(std::move(project).error());
    std::optional<std::string> revision;
    if (job.compared) {
        const engine::ProgressStage stage = progress.begin_stage("Packing the revision compared with", c);
        auto packed = review::write_project(job.compared->manifest, stage.fraction_sink());
        if (!packed) return err(std::move(packed).error());
        revision = std::move(packed).value();
    }
    // Taken from the packed bytes, so the id depends on what is written into the page.
    const std::string identity = export_identity(*project, job.time_ms);

    const engine::ProgressStage writing = progress.begin_stage("Writing the page", w);
    const engine::FractionSink to_page = writing.fraction_sink();
    // The glue is compressed without progress reports; only the module's compression moves the bar
    // within this stage.
    auto glue = engine::gzip_bytes(job.build.glue);
    if (!glue) return err(std::move(glue).error());
    // The module's compression fills the first 95 % of the stage, the blobs the rest.
    auto wasm = engine::gzip_into(job.build.wasm, sub_progress(to_page, 0.0f, 0.95f));
    if (!wasm) return err(std::move(wasm).error());

    // The base64 length of all four blobs; it becomes both expected_total and the total that
    // tarvekpp_got divides by, so the two agree.
    const std::uint64_t total = base64_length(project->size()) +
                                (revision ? base64_length(revision->size()) : 0) +
                                base64_length(wasm->size()) + base64_length(glue->size());
    // Every text of the page in ASCII (see escape_html_ascii); the comment, where references are not
    // read, names the generator with plain dashes.
    const std::string generator = engine::escape_html_ascii(viewer_generator_text());
    const std::string name = engine::escape_html_ascii(job.project_name);

    engine::ExportPage page;
    page.expected_total = total;
    std::string& t = page.text;
    // Reserves the base64 text, 64 bytes of markup per chunk and 8 KB for the rest: a total of
    // 10'000'000 reserves 10'000'000 + 12 × 64 + 8'192 bytes, so appending rarely reallocates.
    t.reserve(std::size_t(total + 64 * (total / kChunkBytes) + 8192));
    t += fmt::format("<!doctype html>\n<!-- {} {} - {} - interactive viewer -->\n", kProduct, kVersion,
                     engine::escape_html_ascii(kRightsNotice));
    t += "<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width,initial-scale=1,user-scalable=no\">";
    t += fmt::format(R"(<meta name="generator" content="{}"><meta name="copyright" content="{}">)", generator,
                     engine::escape_html_ascii(kRightsNotice));
    // default-src 'none' refuses every source not named here. The rest allows inline scripts and
    // styles and compiling WebAssembly, plus blob: and data: sources, which the loader's import of
    // a blob URL and the icon's data URI need.
    t += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src "
         "'unsafe-inline' "
         "'wasm-unsafe-eval' blob:; style-src 'unsafe-inline'; img-src data: blob:; connect-src data: "
         "blob:\">";
    // Numeric character references keep the dash here, and the ellipsis below, in ASCII.
    t += fmt::format("<title>{} &#8212; {}</title>", name, engine::escape_html_ascii(kProduct));
    t += fmt::format(R"(<link rel="icon" type="image/svg+xml" href="data:image/svg+xml;base64,{}">)",
                     engine::base64_encode(viewer_icon_svg()));
    t += kStyle;
    t += kGotHead;
    // The total goes between the two halves as a plain integer, as in const t=5300000.
    t += fmt::format("{}", total);
    t += kGotTail;
    t += "</head><body>";
    t +=
        fmt::format(R"(<canvas id="tarvekpp_canvas"></canvas><div id="tarvekpp_loading">)"
                    R"x(<div style="width:min(320px,70vw)">{}</div><p>Loading {}&#8230;</p>)x"
                    R"(<div id="tarvekpp_track"><div id="tarvekpp_bar"></div></div><p id="tarvekpp_got"></p>)"
                    R"(<p style="font-size:12px">{}</p></div>)",
                    viewer_word_mark_svg(), name, generator);

    const std::string project_attributes = fmt::format(R"(data-name="{}.tarvekpp" data-export-id="{}")", name,
                                                       engine::escape_html_ascii(identity));
    // The first field is the id the loader looks up, so "tarvekpp-wasm" and "tarvekpp-glue" must
    // match the names in kLoader; the project also carries its file name and export id as
    // attributes for the viewer.
    engine::write_blob_chunks({"tarvekpp-project", project_attributes, *project}, page, to_page);
    if (revision) {
        const std::string attributes =
            fmt::format(R"(data-name="{}")", engine::escape_html_ascii(job.compared->project_name));
        engine::write_blob_chunks({"tarvekpp-compare", attributes, *revision}, page, to_page);
    }
    engine::write_blob_chunks({"tarvekpp-wasm", "", *wasm}, page, to_page);
    engine::write_blob_chunks({"tarvekpp-glue", "", *glue}, page, to_page);
    // The loader uses top-level await, which a module script allows. It decodes each blob with
    // Uint8Array.fromBase64, or with atob where that is missing, and its zero-delay timeout lets
    // "Starting the viewer" be painted before decompression begins.
    t += "<script type=\"module\">\n";
    t += kLoader;
    t += "</script></body></html>\n";

    // Closes the last stage before the page text is moved out of `page`.
    progress.finish_stage("Written");
    return std::move(page.text);
}

Result<std::string, std::string> export_viewer_job(const ViewerExport& job, engine::ProgressSink& sink) {
    auto page = build_viewer_page(job, sink);
    // A failed build returns its message unchanged, and nothing is written.
    if (!page) return page;
    // Through a temporary file and a rename: a failed write never leaves half a page or harms an old one.
    if (auto w = write_file_atomically(job.path.native(), *page); !w)
        return err(fmt::format("could not write {}: {}", path_text(job.path), w.error()));
    // On success the answer is the written path as text.
    return path_text(job.path);
}

} // namespace tarvek::app
