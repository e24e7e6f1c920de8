#include "app/chrome/top_bar.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/chrome/title.h"
#include "ui/brand.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/logo.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

namespace {

constexpr const char* kMenuTitles[] = {"File", "View", "Review", "Help"};

// Puts the next piece of the row at `x`, centred vertically in the bar.
void place(float x, float height) {
    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::SetCursorScreenPos({x, origin.y + std::round((kTopBarHeight - height) * 0.5f)});
}

} // namespace

void hover_text(ui::UiCtx& ui, bool hovered, std::string_view text) {
    if (!hovered) return;
    ImGui::BeginTooltip();
    // A new tooltip sizes itself in its first frame and shows from the next one.
    if (ImGui::IsWindowAppearing()) ui.request_repaint();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

unsigned bar_menu_id(std::string_view title) {
    return ui::id_of(fmt::format("tarvek-menu-{}", title).c_str());
}

bool begin_bar_menu(ui::UiCtx& ui, std::string_view title, bool any_open) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ImGuiID id = bar_menu_id(title);
    const bool open_before = ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
    ImFont* font = ui::medium_font(ui, 13.5f);
    const std::string text(title);
    const ImVec2 ts = font->CalcTextSizeA(ui::font_points(font), FLT_MAX, 0.0f, text.c_str());
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const float h = ui.style().interact_size.y;
    const ImVec2 size{ts.x + pad.x * 2, h};
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // While one of the bar's menus is open the popup holds the focus, which would keep the titles from
    // reacting; as a menu bar does, the titles react to the pointer across the open menu.
    ImGuiContext& g = *GImGui;
    ImGuiWindow* focused = g.NavWindow;
    if (any_open) g.NavWindow = ImGui::GetCurrentWindow();
    ImGui::PushID(text.c_str());
    // On the press, as menus open: the press also closes an open menu, so a press on its own title
    // toggles it shut.
    const bool pressed = ImGui::InvisibleButton("title", size, ImGuiButtonFlags_PressedOnClick);
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (any_open && !pressed) g.NavWindow = focused;
    if (!open_before && (pressed || (any_open && hovered))) ImGui::OpenPopupEx(id);
    const bool open = ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (open || hovered) dl->AddRectFilled(p0, {p0.x + size.x, p0.y + size.y}, ui::to_imgui(c.accent), 6);
    dl->AddText(font, ui::font_points(font), {p0.x + pad.x, p0.y + std::round((h - ts.y) * 0.5f)},
                ui::to_imgui(c.foreground), text.c_str());
    if (!open) return false;
    ImGui::SetNextWindowPos({p0.x, ImGui::GetWindowPos().y + kTopBarHeight});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6, 6});
    const bool shown =
        ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                    ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    // A new popup sizes itself in its first frame and shows from the next one.
    if (shown && ImGui::IsWindowAppearing()) ui.request_repaint();
    return shown;
}

void end_bar_menu() {
    ImGui::EndPopup();
}

bool any_bar_menu_open() {
    for (const char* t : kMenuTitles)
        if (ImGui::IsPopupOpen(bar_menu_id(t), ImGuiPopupFlags_None)) return true;
    return false;
}

namespace {

void top_bar_menus(ui::UiCtx& ui, const TopBarState& in, TopBarRecords& rec, TopBarClicks& out);
void top_bar_title(ui::UiCtx& ui, const TopBarState& in, Prefs& prefs, float right, TopBarClicks& out);

} // namespace

TopBarClicks top_bar_row(ui::UiCtx& ui, const TopBarState& in, TopBarRecords rec) {
    TopBarClicks out;
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
    const float left = wp.x + 8;
    // The line runs along the whole bottom edge, under the margins too.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(wp, {wp.x + ws.x, wp.y + ws.y});
    dl->AddLine({wp.x, wp.y + kTopBarHeight - 0.5f}, {wp.x + ws.x, wp.y + kTopBarHeight - 0.5f},
                ui::to_imgui(c.border), 1.0f);
    dl->PopClipRect();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float x = left + 4;
    place(x, 20);
    const ui::Response logo = ui::draw_logo(ui, 20);
    hover_text(ui, logo.hovered, fmt::format("{} · {}", "Tarvek++", ui::kProductDescription));
    x = logo.max.x + 6;
    if (in.open) {
        place(x, 28);
        if (ui::icon_button(ui, ui::icon::kPanelLeft, "Toggle sidebar", false).clicked) {
            rec.prefs.sidebar_open = !rec.prefs.sidebar_open;
            ui.request_repaint();
        }
        x += 28 + spacing;
    }
    // The separator: a 9 × 20 box with a line down its middle.
    place(x, 20);
    const ImVec2 s0 = ImGui::GetCursorScreenPos();
    ImGui::Dummy({9, 20});
    ImGui::GetWindowDrawList()->AddLine({s0.x + 4.5f, s0.y}, {s0.x + 4.5f, s0.y + 20}, ui::to_imgui(c.border),
                                        1.0f);
    x += 9 + spacing;
    place(x, ui.style().interact_size.y);
    top_bar_menus(ui, in, rec, out);
    return out;
}

namespace {

void top_bar_menus(ui::UiCtx& ui, const TopBarState& in, TopBarRecords& rec, TopBarClicks& out) {
    const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
    bool any_open = any_bar_menu_open();
    // Escape closes an open menu and is used up by it, as a dialog's Escape is.
    if (any_open && !in.dialog_open && ui.take_key_press(ui::Key::Escape)) {
        ImGui::ClosePopupsExceptModals();
        any_open = false;
    }
    const float h = ui.style().interact_size.y;
    float x = ImGui::GetCursorScreenPos().x;
    for (std::size_t i = 0; i < std::size(kMenuTitles); ++i) {
        const MenuId menu = MenuId(i);
        if (menu == MenuId::Review && !in.open) continue;
        place(x, h);
        if (begin_bar_menu(ui, kMenuTitles[i], any_open)) {
            if (const std::optional<std::string_view> clicked =
                    menu_body(ui, menu_rows(menu, in.menus), rec.prefs, rec.messages_open)) {
                // The menu closes before its row acts, so that a popup the row opens stays.
                ImGui::CloseCurrentPopup();
                out.command = *clicked;
            }
            end_bar_menu();
        }
        x = ImGui::GetItemRectMax().x;
    }
    if (in.open) {
        x += 6 + ImGui::GetStyle().ItemSpacing.x;
        place(x, 30);
        view_switch(ui, in.open->design.components.size(), rec.central_view);
        x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
        place(x, ImGui::GetFrameHeight());
        out.step = step_chooser(ui, in.open->design);
    }
    top_bar_title(ui, in, rec.prefs, wp.x + ws.x - 8, out);
}

void top_bar_title(ui::UiCtx& ui, const TopBarState& in, Prefs& prefs, float right, TopBarClicks& out) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float x = right;
    const engine::OpenDesign* open = in.open;
    if (open) {
        x -= 28;
        place(x, 28);
        if (ui::icon_button(ui, ui::icon::kMessageSquare, "Toggle comments", prefs.comments_open).clicked) {
            prefs.comments_open = !prefs.comments_open;
            ui.request_repaint();
        }
        x -= spacing;
    }
    x -= 28;
    place(x, 28);
    const bool dark = ui::current_theme(ui) == ui::Theme::Dark;
    if (ui::icon_button(ui, dark ? ui::icon::kSun : ui::icon::kMoon, dark ? "Light theme" : "Dark theme",
                        false)
            .clicked)
        out.command = "shell.theme";
    if (!open) return;
    if (const std::optional<std::string> mark = saved_mark_text(open)) {
        ImFont* font = ui.font(ui::Family::Proportional, ui::font_size(12.0f));
        const ImVec2 ts = font->CalcTextSizeA(ui::font_points(font), FLT_MAX, 0.0f, mark->c_str());
        x -= spacing + ts.x;
        place(x, ts.y);
        ui::colored_label(*mark, font, open->unsaved ? ui::rgb(0xF59E0B) : c.muted_foreground);
    }
    const std::string title = project_title_text(open->name);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 ts = ImGui::CalcTextSize(title.c_str());
    x -= spacing + ts.x + pad.x * 2;
    place(x, ImGui::GetFrameHeight());
    // Drawn apart from its id, so that any name shows as it is.
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 size{ts.x + pad.x * 2, ImGui::GetFrameHeight()};
    const bool clicked = ImGui::InvisibleButton("tarvek-project-title", size);
    if (ImGui::IsItemHovered())
        ImGui::GetWindowDrawList()->AddRectFilled(p0, {p0.x + size.x, p0.y + size.y}, ui::to_imgui(c.accent),
                                                  ImGui::GetStyle().FrameRounding);
    ImGui::GetWindowDrawList()->AddText({p0.x + pad.x, p0.y + pad.y}, ui::to_imgui(c.muted_foreground),
                                        title.data(), title.data() + title.size());
    hover_text(
        ui, ImGui::IsItemHovered(),
        fmt::format("{} · step {} · click to rename", open->design.name, open->design.board.step_name));
    if (clicked) out.command = "file.rename";
}

} // namespace

} // namespace tarvek::app
