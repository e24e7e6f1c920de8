// The interactive viewer export: the page it writes (blobs that decode back to the packed project and
// the viewer build, escaped names, the identity, the progress), and the App's decisions in whole
// frames (no design, one export at a time, no viewer build, cancel, comparing, a failed write).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "app/viewer_export.h"
#include "engine/viewer_builtin.h"
#include "fake_chooser.h"
#include "odb/container/zip.h"
#include "panel_frames.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "support/test_support.h"

namespace tarvek::app {
namespace {

namespace fs = std::filesystem;

engine::OpenDesign small_design(std::string name, const std::string& pad = "P 1 1 0 P 0 0\n") {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"}, {{"TOP"}, {"BOTTOM"}});
    b.step_header("pcb");
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\n" + pad);
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 20\nOS 0 20\nOS 0 0\nOE\nSE\n");
    engine::OpenDesign d = test::open_design_ok(b);
    d.name = std::move(name);
    return d;
}

// A viewer build: a script module and some module bytes (all 256 byte values, so that nothing is
// taken for text on the way).
engine::ViewerBuild fake_build() {
    std::string wasm("\0asm\x01\0\0\0", 8);
    for (int i = 0; i < 3000; ++i)
        wasm += char(i * 7 % 256);
    return {"export default async function start(o) { globalThis.started = o; }\n", wasm};
}

std::string base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) continue; // padding
        acc = acc << 6 | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string gunzip(std::string_view gz) {
    auto r = odb::gunzip(gz, 1u << 30, "blob", "blob");
    EXPECT_TRUE(r.ok());
    return r ? *r : std::string();
}

// A written page taken apart: each blob's first element's attributes and its decoded bytes.
struct Blob {
    std::string attributes; // of the first element, between the type and '>'
    std::string bytes;
    int chunks = 0;
};
std::map<std::string, Blob> blobs_of(const std::string& page) {
    std::map<std::string, Blob> out;
    const std::string open = "<script ";
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const std::size_t end = page.find('>', at);
        const std::string head = page.substr(at, end - at);
        const std::size_t of = head.find("data-of=\"");
        if (of == std::string::npos) continue;
        const std::string name = head.substr(of + 9, head.find('"', of + 9) - of - 9);
        Blob& b = out[name];
        if (b.chunks++ == 0) {
            const std::string type = "type=\"application/octet-stream\"";
            b.attributes = head.substr(head.find(type) + type.size());
        }
        b.bytes += base64_decode(page.substr(end + 1, page.find("</script>", end) - end - 1));
    }
    return out;
}

struct Report {
    std::string stage;
    float fraction;
};

ViewerExport export_of(const engine::OpenDesign& d, const engine::OpenDesign* compared, std::uint64_t time) {
    ViewerExport job;
    job.project_name = d.name;
    job.manifest = d.project_manifest(nlohmann::json::object(), std::int64_t(time));
    if (compared)
        job.compared = ViewerExport::Compared{compared->name, compared->project_manifest(nullptr, 5)};
    job.time_ms = time;
    job.build = fake_build();
    return job;
}

TEST(ViewerPage, BlobsDecodeToTheProjectAndTheBuildWithEscapedNames) {
    const engine::OpenDesign d = small_design("A&B <\"top\"> 'x' \u00C4\u2014\u7535");
    const engine::OpenDesign rev = small_design("Rev <2> \u00B7", "P 2 2 0 P 0 0\n");
    for (const bool comparing : {false, true}) {
        SCOPED_TRACE(comparing);
        const ViewerExport job = export_of(d, comparing ? &rev : nullptr, 1'700'000'000'123);
        std::vector<Report> reports;
        FunctionProgressSink sink([&](std::string_view s, float f) {
            reports.push_back({std::string(s), f});
        });
        auto page = build_viewer_page(job, sink);
        ASSERT_TRUE(page.ok()) << page.error();
        const std::string& t = *page;
        EXPECT_EQ(t.rfind("<!doctype html>\n<!-- Tarvek++ 2.1.3 - Copyright ", 0), 0u);
        EXPECT_TRUE(t.ends_with("</script></body></html>\n"));
        // The page is all ASCII: outside characters of names and of the page's own texts as references.
        const std::string name = "A&amp;B &lt;&quot;top&quot;&gt; &#39;x&#39; &#196;&#8212;&#30005;";
        EXPECT_NE(t.find("<title>" + name + " &#8212; Tarvek++</title>"), std::string::npos);
        EXPECT_NE(t.find("<p>Loading " + name + "&#8230;</p>"), std::string::npos);
        EXPECT_NE(t.find(R"(<meta name="generator" content="Tarvek++ 2.1.3 &#183; Copyright )"),
                  std::string::npos);
        EXPECT_EQ(t.find("<\"top\">"), std::string::npos);
        const auto beyond_ascii = std::find_if(t.begin(), t.end(), [](char c) { return (c & 0x80) != 0; });
        EXPECT_EQ(beyond_ascii - t.begin(), t.end() - t.begin());

        auto blobs = blobs_of(t);
        ASSERT_EQ(blobs.size(), comparing ? 4u : 3u);
        // The packed project is exactly what a save of the same manifest writes.
        const auto project = review::write_project(job.manifest, {});
        ASSERT_TRUE(project.ok());
        EXPECT_EQ(blobs["tarvekpp-project"].bytes, *project);
        EXPECT_EQ(blobs["tarvekpp-project"].attributes,
                  fmt::format(R"( data-name="{}.tarvekpp" data-export-id="{}")", name,
                              export_identity(*project, job.time_ms)));
        EXPECT_EQ(gunzip(blobs["tarvekpp-wasm"].bytes), job.build.wasm);
        EXPECT_EQ(gunzip(blobs["tarvekpp-glue"].bytes), job.build.glue);
        if (comparing) {
            EXPECT_EQ(blobs["tarvekpp-compare"].bytes, *review::write_project(job.compared->manifest, {}));
            EXPECT_NE(blobs["tarvekpp-compare"].attributes.find(R"(data-name="Rev &lt;2&gt; &#183;")"),
                      std::string::npos);
        }
        // The page's own progress counts every Base64 character once, up to the total it was given.
        std::size_t base64 = 0;
        for (auto& [name, b] : blobs)
            base64 += (b.bytes.size() + 2) / 3 * 4;
        EXPECT_NE(t.find(fmt::format("function tarvekpp_got(n){{const t={},", base64)), std::string::npos);
        EXPECT_NE(t.find(fmt::format("tarvekpp_got({})</script><script type=\"module\">", base64)),
                  std::string::npos);

        // The bar: 0.02, the stages in order, never backwards, "Written" at 1 last.
        std::vector<std::string> stages;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (i > 0) {
                EXPECT_GE(reports[i].fraction, reports[i - 1].fraction) << i;
            }
            if (stages.empty() || stages.back() != reports[i].stage) stages.push_back(reports[i].stage);
        }
        EXPECT_FLOAT_EQ(reports.front().fraction, 0.02f);
        EXPECT_FLOAT_EQ(reports.back().fraction, 1.0f);
        const std::vector<std::string> want =
            comparing
                ? std::vector<std::string>{"", "Packing the project", "Packing the revision compared with",
                                           "Writing the page", "Written"}
                : std::vector<std::string>{"", "Packing the project", "Writing the page", "Written"};
        EXPECT_EQ(stages, want);
    }
}

TEST(ViewerPage, IdentityAndFileNames) {
    // FNV-1a 64 of the packed bytes, then the time's bytes on from it.
    EXPECT_EQ(export_identity("", 0).substr(0, 16), "cbf29ce484222325");
    EXPECT_EQ(export_identity("a", 0).substr(0, 16), "af63dc4c8601ec8c");
    EXPECT_EQ(export_identity("a", 0).size(), 32u);
    EXPECT_NE(export_identity("a", 1), export_identity("a", 2));
    EXPECT_EQ(export_identity("a", 1).substr(0, 16), export_identity("a", 2).substr(0, 16));

    const struct {
        const char* project;
        const char* file;
    } names[] = {{"Main: board", "Main_ board.html"}, {"...", "review.html"}, {"", "review.html"}};
    for (const auto& n : names) {
        const FileDialogRequest q = export_viewer_request(n.project);
        EXPECT_EQ(q.kind, FileDialogKind::SaveFile);
        EXPECT_EQ(q.title, "Export interactive viewer");
        EXPECT_EQ(q.suggested_name, n.file);
        ASSERT_EQ(q.filters.size(), 1u);
        EXPECT_EQ(q.filters[0].name, "html");
        EXPECT_EQ(q.filters[0].extensions, std::vector<std::string>{"html"});
    }
}

// Whole frames with a viewer build folder in TARVEKPP_VIEWER and a chooser that answers from a list.
struct ExportFrames : testing::Frames {
    test::ScratchDir dir;
    testing::FakeChooser chooser;

    ExportFrames() {
        const engine::ViewerBuild b = fake_build();
        dir.write("viewer/tarvekpp-web_bg.wasm", b.wasm);
        dir.write("viewer/tarvekpp-web.js", b.glue);
        ::setenv("TARVEKPP_VIEWER", (dir.path() / "viewer").c_str(), 1);
    }
    ~ExportFrames() { ::unsetenv("TARVEKPP_VIEWER"); }
    // Frames until the export's toast shows (the job runs on its own thread).
    std::string finished() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            frame();
            if (app->toast.value && app->toast.value->first.find("xport") != std::string::npos)
                return app->toast.value->first;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "(no toast)";
    }
    std::string toast() const { return app->toast.value ? app->toast.value->first : ""; }
};

TEST(ViewerExportFrames, RefusalsAskNothing) {
    ExportFrames f;
    // No design: nothing happens.
    f.app->export_viewer_dialog(f.ui);
    EXPECT_TRUE(f.chooser.asked.empty());
    EXPECT_EQ(f.toast(), "");

    f.app->restore_view_setup(small_design("board"));
    // One export at a time.
    const std::uint64_t seq = f.app->jobs->new_sequence();
    f.app->jobs->begin_progress(ProgressSlot::Export, seq, "Exporting x.html");
    f.app->export_viewer_dialog(f.ui);
    EXPECT_EQ(f.toast(), "A viewer is being exported already");
    f.app->jobs->finish_progress(ProgressSlot::Export, seq);

    // A folder without a build: the program's own, or, in a program built without one, the finder's
    // text and no dialog.
    ::setenv("TARVEKPP_VIEWER", (f.dir.path() / "none").c_str(), 1);
    f.app->export_viewer_dialog(f.ui);
    if (!engine::builtin_viewer_wasm().empty()) {
        EXPECT_EQ(f.chooser.asked.size(), 1u);
        f.chooser.asked.clear();
    } else {
        EXPECT_EQ(f.toast().rfind("the viewer build in this program is damaged: ", 0), 0u) << f.toast();
        EXPECT_TRUE(f.chooser.asked.empty());
    }

    // Cancelled: the dialog was shown, nothing started.
    ::setenv("TARVEKPP_VIEWER", (f.dir.path() / "viewer").c_str(), 1);
    f.app->toast.value.reset();
    f.app->export_viewer_dialog(f.ui);
    ASSERT_EQ(f.chooser.asked.size(), 1u);
    EXPECT_EQ(f.chooser.asked[0].suggested_name, "board.html");
    EXPECT_FALSE(f.app->jobs->read_second_progress());
    EXPECT_EQ(f.toast(), "");
}

TEST(ViewerExportFrames, ExportsWhileComparingAndReportsAFailedWrite) {
    ExportFrames f;
    f.app->restore_view_setup(small_design("board"));
    f.frame();
    f.app->accept_compare(f.ui, small_design("rev B", "P 3 3 0 P 0 0\n"));
    f.frame();

    const fs::path out = f.dir.path() / "out.html";
    f.chooser.answers = {out};
    f.app->export_viewer_dialog(f.ui);
    // The bar names the chosen file while the job runs; the toast names the written path.
    const auto running = f.app->jobs->read_second_progress();
    if (running) {
        EXPECT_EQ(running->title, "Exporting out.html");
    }
    EXPECT_EQ(f.finished(), "Exported " + out.string());
    EXPECT_FALSE(f.app->jobs->read_second_progress());
    auto blobs = blobs_of(test::read_file(out));
    ASSERT_EQ(blobs.count("tarvekpp-compare"), 1u);
    EXPECT_NE(blobs["tarvekpp-compare"].attributes.find(R"(data-name="rev B")"), std::string::npos);
    EXPECT_EQ(blobs["tarvekpp-project"].bytes.rfind("PK", 0), 0u);
    EXPECT_EQ(gunzip(blobs["tarvekpp-wasm"].bytes), fake_build().wasm);

    // A folder that is not there: the system's text, no file.
    const fs::path missing = f.dir.path() / "no such folder" / "x.html";
    f.chooser.answers = {missing};
    f.app->toast.value.reset();
    f.app->export_viewer_dialog(f.ui);
    EXPECT_EQ(f.finished(),
              fmt::format("Could not export the viewer: could not write {}: No such file or directory",
                          missing.string()));
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

} // namespace
} // namespace tarvek::app
