// The side panel's lists on a design with 100,000 nets, 50,000 components and 100,000 reader messages,
// in whole application frames without a window, on one core:
//   - an unchanged frame with the Nets tab and the messages panel shown, against the same frame with
//     both panels closed (the baseline): the difference is the panels' work;
//   - typing a net name, then a component filter, one character per frame, into the real filter field;
//   - the frame that first shows a tab (it builds the lower-cased texts and the nets' name order).
//
//     side_panel_bench [--generate=DIR] [--nets=N] [--components=N] [--messages=N] [--frames=N]
//
// The design is generated (bench/gen) with few features, opened on its job thread as the window opens
// a folder; the messages are added to its findings before the messages panel first shows them.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "gen/design_gen.h"

using namespace tarvek;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "side_panel_bench: %s\n", why.c_str());
    std::exit(1);
}

struct Bench {
    ui::UiCtx ui;
    double now = 0;
    std::unique_ptr<app::App> app;

    Bench() {
        ui.set_clock([this] { return now; });
        ui.set_screen({1440, 900}, 1.0f);
        app = app::App::create(ui, nullptr);
    }
    // One whole frame; its milliseconds.
    double frame(const ui::FrameInput& in = {}) {
        const auto t = Clock::now();
        ui.run_frame(in, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    }
    double median_frame(int frames) {
        std::vector<double> t;
        for (int i = 0; i < frames; ++i)
            t.push_back(frame());
        std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
        return t[t.size() / 2];
    }
};

struct Typing {
    double max_ms = 0, median_ms = 0;
};

// Clicks the filter field, then types `text` one character per frame.
Typing type_into_filter(Bench& b, const std::string& text) {
    b.frame(ui::FrameInput{}.click(150, 118));
    b.frame();
    std::vector<double> t;
    for (char ch : text)
        t.push_back(b.frame(ui::FrameInput{}.text(std::string(1, ch))));
    Typing out;
    out.max_ms = *std::max_element(t.begin(), t.end());
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    out.median_ms = t[t.size() / 2];
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = (fs::temp_directory_path() / "tarvek-side-panel-bench").string();
    bench::DesignSpec spec;
    spec.features_bytes = 4'000'000;
    spec.signal_layers = 4;
    spec.other_layers = 2;
    spec.nets = 100'000;
    spec.components = 50'000;
    std::size_t messages = 100'000;
    int frames = 200;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--generate=", 11) == 0)
            dir = a + 11;
        else if (std::strncmp(a, "--nets=", 7) == 0)
            spec.nets = std::uint32_t(std::atol(a + 7));
        else if (std::strncmp(a, "--components=", 13) == 0)
            spec.components = std::uint32_t(std::atol(a + 13));
        else if (std::strncmp(a, "--messages=", 11) == 0)
            messages = std::size_t(std::atol(a + 11));
        else if (std::strncmp(a, "--frames=", 9) == 0)
            frames = std::max(1, std::atoi(a + 9));
        else
            die(std::string("unknown argument ") + a);
    }
    // One core for everything measured (the open job's thread included).
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);

    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        bench::DesignWriter w(dir + "/design", dir + "/design.tgz", "design");
        const auto totals =
            bench::generate_design(spec, [&](const std::string& p, const std::string& t) { w.add(p, t); });
        w.close();
        if (!w.error().empty()) die(w.error());
        std::printf("generated: %llu components, %llu nets, %llu features\n",
                    static_cast<unsigned long long>(totals.components),
                    static_cast<unsigned long long>(totals.nets),
                    static_cast<unsigned long long>(totals.features));
    }

    Bench b;
    while (!b.app->started && b.now < 5.0)
        b.frame();
    b.app->open_path(b.ui, dir + "/design");
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    while (!b.app->open_design && !b.app->open_error && Clock::now() < deadline) {
        b.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!b.app->open_design) die(b.app->open_error.value_or("the design did not open in time"));
    auto& design = b.app->open_design->design;
    for (std::size_t i = 0; i < messages; ++i)
        odb::push_warning(design.diagnostics, "bench.message", "steps/pcb/layers/top/features",
                          std::uint32_t(i + 1), "a generated message about a record of this file");
    std::printf("design: %zu components, %zu nets, %zu messages\n", design.components.size(),
                design.net_tables.net_names.size(), design.diagnostics.size());

    // Baseline: both panels closed.
    b.app->prefs.sidebar_open = false;
    b.app->messages_open = false;
    b.frame();
    const double closed = b.median_frame(frames);

    b.app->prefs.sidebar_open = true;
    b.app->messages_open = true;
    b.app->sidebar_tab = app::SidebarTab::Nets;
    const double first_nets = b.frame(); // builds the nets' texts and order, the messages' order
    const double unchanged_nets = b.median_frame(frames);
    const Typing nets_typing = type_into_filter(b, "n12345");
    // Backspace widens the filter: the rows are matched again over the whole list.
    const double nets_backspace = b.frame(ui::FrameInput{}.tap(ui::Key::Backspace));
    const double unchanged_filtered = b.median_frame(frames);

    // Leave the field (a click on the counter), then show the other tab as the tab row would.
    b.frame(ui::FrameInput{}.click(150, 152));
    b.frame();
    b.app->sidebar_tab = app::SidebarTab::Components;
    b.app->list_filter.clear();
    const double first_components = b.frame();
    const double unchanged_components = b.median_frame(frames);
    const Typing comp_typing = type_into_filter(b, "u4999");
    const double comp_backspace = b.frame(ui::FrameInput{}.tap(ui::Key::Backspace));

    std::printf("unchanged frame, panels closed (baseline): %.3f ms\n", closed);
    std::printf("unchanged frame, nets + messages shown:    %.3f ms (panel work %.3f ms)\n", unchanged_nets,
                unchanged_nets - closed);
    std::printf("unchanged frame, nets filtered:            %.3f ms (panel work %.3f ms)\n",
                unchanged_filtered, unchanged_filtered - closed);
    std::printf("unchanged frame, components shown:         %.3f ms (panel work %.3f ms)\n",
                unchanged_components, unchanged_components - closed);
    std::printf("typing \"n12345\" into the nets filter:      max %.3f ms, median %.3f ms per frame\n",
                nets_typing.max_ms, nets_typing.median_ms);
    std::printf("typing \"u4999\" into the components filter: max %.3f ms, median %.3f ms per frame\n",
                comp_typing.max_ms, comp_typing.median_ms);
    std::printf("backspace in the nets filter:              %.3f ms\n", nets_backspace);
    std::printf("backspace in the components filter:        %.3f ms\n", comp_backspace);
    std::printf("first frame of the nets tab:               %.3f ms\n", first_nets);
    std::printf("first frame of the components tab:         %.3f ms\n", first_components);
    std::printf("shown: %s / %s\n", b.app->side_panel.lists.nets.counter.c_str(),
                b.app->side_panel.lists.components.counter.c_str());
    const bool ok = nets_typing.max_ms < 16 && comp_typing.max_ms < 16 && nets_backspace < 16 &&
                    comp_backspace < 16 && unchanged_nets - closed < 1 && unchanged_components - closed < 1;
    std::printf("%s\n", ok ? "within budget (typing < 16 ms, unchanged panel work < 1 ms)" : "OVER BUDGET");
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
