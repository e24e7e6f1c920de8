// The program entry: `tarvekpp [PATH]` opens the window (and, once the application is in, the design
// at PATH). Further arguments are ignored.

#include <memory>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/shell/shell.h"
#include "ui/brand.h"
#include "ui/fonts.h"
#include "ui/logo.h"
#include "ui/toast.h"

namespace {

using namespace tarvek;

// Until the application record takes over: the start-up splash, then the brand block on the
// background.
class StartApp : public app::AppHooks {
public:
    StartApp(ui::UiCtx& ui, std::optional<std::string> path) : path_(std::move(path)) {
        ui::install_fonts(ui);
    }

    void frame(ui::UiCtx& ui) override {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ui.screen_size());
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
        ImGui::Begin("tarvek-main", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove);
        ImGui::PopStyleVar(3);
        if (!ui::show_splash(ui, splash_, ui::product_brand(), std::nullopt))
            ui::brand_block(ui, ui::product_brand(), 1.0f,
                            path_ ? std::optional<std::string_view>(*path_) : std::nullopt);
        ImGui::End();
    }

private:
    std::optional<std::string> path_;
    ui::SplashState splash_;
};

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> path;
    if (argc > 1) path = argv[1];
    app::ShellOptions opts;
    auto icon = ui::render_app_icon(128);
    opts.icon_rgba = std::move(icon.rgba);
    opts.icon_size = icon.width;
    return app::run_shell(opts, [&](app::ShellContext& sc) -> std::unique_ptr<app::AppHooks> {
        return std::make_unique<StartApp>(sc.ui, path);
    });
}
