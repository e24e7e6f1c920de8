// The program entry: `tarvekpp [PATH]` opens the window (and, once the application is in, the design
// at PATH). Further arguments are ignored.

#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/shell/shell.h"
#include "base/pages.h"
#include "ui/logo.h"

using namespace tarvek;

int main(int argc, char** argv) {
    tarvek::restart_with_huge_page_heap(argv);
    std::optional<std::string> path;
    if (argc > 1) path = argv[1];
    app::ShellOptions opts;
    auto icon = ui::render_app_icon(128);
    opts.icon_rgba = std::move(icon.rgba);
    opts.icon_size = icon.width;
    return app::run_shell(opts, [&](app::ShellContext& sc) -> std::unique_ptr<app::AppHooks> {
        return app::create_app(sc, path);
    });
}
