// The command palette window: keys, the modal window with its query field and result rows; the App runs
// the chosen row once the window has closed.

#include <algorithm>

#include <imgui_internal.h>

#include "app/commands/palette.h"
#include "app/state.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

namespace {

// Inner padding of a result row in points. A row is the label font size plus twice kRowPadY high,
// and palette_window uses the same formula to size the list.
constexpr float kRowPadX = 8, kRowPadY = 5;

// Draws the result rows inside the scrolling child. A section heading goes wherever the section
// changes. Each row is an invisible button for hit testing, with the icon, the right-aligned
// detail and the ellipsised label drawn over it. A click stores the row's item in chosen; the
// highlighted row is palette_selection, an index into shown.
void palette_results(ui::UiCtx& ui, const CommandPalette& palette_state,
                     const std::vector<PaletteEntry>& entries, const std::vector<PaletteMatch>& shown,
                     bool arrows, std::optional<PaletteItem>& chosen) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const float width = ImGui::GetContentRegionAvail().x - 6;
    // With no matches, a centred "No results." between two 10-point spacers fills the 20 points
    // plus font height that palette_window reserves for this case.
    if (shown.empty()) {
        ImGui::Dummy({width, 10});
        const char* text = "No results.";
        const float tw = ImGui::CalcTextSize(text).x;
        // Clamped at zero so text wider than the area starts at the left edge instead of before
        // it.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - tw) / 2));
        ui::muted_text(ui, text);
        ImGui::Dummy({width, 10});
        return;
    }
    ImFont* icons = ui.font(ui::Family::Icons, 15);
    const float detail_size = ui::font_size(12);
    ImFont* detail_font = ui.font(ui::Family::Proportional, detail_size);
    ImFont* label_font = ImGui::GetFont();
    const float label_size = ImGui::GetFontSize();
    const float row_h = label_size + 2 * kRowPadY;
    std::string_view section;
    for (std::size_t pos = 0; pos < shown.size(); ++pos) {
        const PaletteEntry& e = entries[shown[pos].entry];
        // section starts empty, and pos == 0 guarantees a heading for the first row. The 4-point
        // spacer, label and 2-point spacer add up to head_h in palette_window.
        if (pos == 0 || e.section != section) {
            ImGui::Dummy({width, 4});
            ui::section_label(ui, e.section);
            ImGui::Dummy({width, 2});
        }
        section = e.section;
        const ImVec2 p0 = ImGui::GetCursorScreenPos();
        const ImVec2 p1{p0.x + width, p0.y + row_h};
        // The row's position makes the button ID unique even when two entries share a label.
        ImGui::PushID(int(pos));
        const bool clicked = ImGui::InvisibleButton("row", {width, row_h});
        ImGui::PopID();
        const bool selected = pos == palette_state.palette_selection;
        // Scrolling to the selection happens only in frames with an arrow key, so the mouse wheel
        // can scroll freely otherwise.
        if (selected && arrows) ImGui::SetScrollHereY(0.5f);
        if (clicked) chosen = e.item;
        // The button is still submitted for rows scrolled out of view, which keeps the layout and
        // scroll extent right; only the drawing is skipped.
        if (!ImGui::IsItemVisible()) continue;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (selected) dl->AddRectFilled(p0, p1, ui::to_imgui(c.accent), 6);
        const float mid = (p0.y + p1.y) / 2;
        float x = p0.x + kRowPadX;
        const ImVec2 is = icons->CalcTextSizeA(15, FLT_MAX, 0, e.icon.data(), e.icon.data() + e.icon.size());
        dl->AddText(icons, 15, {x, std::round(mid - is.y / 2)}, ui::to_imgui(c.muted_foreground),
                    e.icon.data(), e.icon.data() + e.icon.size());
        // The label starts 8 points after the icon.
        x += is.x + 8;
        float right = p1.x - kRowPadX;
        if (!e.detail.empty()) {
            const ImVec2 ds = detail_font->CalcTextSizeA(detail_size, FLT_MAX, 0, e.detail.data(),
                                                         e.detail.data() + e.detail.size());
            dl->AddText(detail_font, detail_size, {std::round(right - ds.x), std::round(mid - ds.y / 2)},
                        ui::to_imgui(c.muted_foreground), e.detail.data(), e.detail.data() + e.detail.size());
            // The label's right limit moves left by the detail width plus a 12-point gap.
            right -= ds.x + 12;
        }
        // The label, cut with an ellipsis where the detail begins.
        const float ly = std::round(mid - label_size / 2);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(c.foreground));
        ImGui::PushFont(label_font);
        // std::max(x, right) keeps the clip box from turning inside out when a wide detail leaves
        // no room for the label.
        ImGui::RenderTextEllipsis(dl, {x, ly}, {std::max(x, right), ly + label_size}, std::max(x, right),
                                  std::max(x, right), e.label.data(), e.label.data() + e.label.size(),
                                  nullptr);
        ImGui::PopFont();
        ImGui::PopStyleColor();
    }
}

// Draws the backdrop and the palette for one frame. close is set by a click on the backdrop,
// chosen by a click on a row, and typing edits palette_query directly.
void palette_window(ui::UiCtx& ui, CommandPalette& palette_state, const std::vector<PaletteEntry>& entries,
                    const std::vector<PaletteMatch>& shown, bool arrows, std::optional<PaletteItem>& chosen,
                    bool& close) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ImVec2 screen = ui.screen_size();
    constexpr auto kFlags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;

    // The backdrop darkens the window; a click on it closes the palette.
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(screen);
    // Black at alpha 100 of 255, covering the whole screen.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 100));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    // NoNav keeps keyboard navigation from landing on the backdrop.
    ImGui::Begin("command-palette-backdrop", nullptr, kFlags | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    // The query field keeps the keyboard (and so the active item), so the click is read off the window.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        close = true;
    ImGui::End();

    // At most 560 points wide, and on narrow screens 20 points narrower than the screen on each
    // side; a 500-point screen gives 460.
    const float width = std::min(screen.x - 40.0f, 560.0f);
    // Centred horizontally, with its top at 12% of the screen height.
    ImGui::SetNextWindowPos({std::round((screen.x - width) / 2), std::round(screen.y * 0.12f)});
    ImGui::SetNextWindowSize({width + 48, 0}); // room for the frame's shadow
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // Focusing the palette every frame keeps it above the backdrop submitted just before it.
    ImGui::SetNextWindowFocus();
    ImGui::Begin("command-palette", nullptr, kFlags | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    {
        ui::FrameStyle frame = ui::popup_frame(c);
        frame.inner = {};
        ui::FrameScope scope(frame);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 0});
        ImDrawList* dl = ImGui::GetWindowDrawList();

        // The query row: a magnifying glass and the field, which keeps the keyboard.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        // The query row is inset 14 points from the left and 10 from the top.
        ImGui::SetCursorScreenPos({top.x + 14, top.y + 10});
        ImGui::BeginGroup();
        ui::colored_label(ui::icon::kSearch, ui.font(ui::Family::Icons, 16), c.muted_foreground);
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, 0});
        // The field reaches to 14 points before the right edge, matching the left inset. A changed
        // query puts the highlight back on the first row, since the rows are ranked anew.
        if (ui::text_field(ui, "palette-query", palette_state.palette_query, kPaletteHint,
                           top.x + width - 14 - ImGui::GetCursorScreenPos().x, true)
                .changed)
            palette_state.palette_selection = 0;
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        ImGui::EndGroup();
        // The divider sits 10 points below the query row; the half-point offset centres the
        // one-point line on a pixel row.
        const float line_y = ImGui::GetItemRectMax().y + 10;
        dl->AddLine({top.x, line_y + 0.5f}, {top.x + width, line_y + 0.5f}, ui::to_imgui(c.border), 1.0f);

        // The results, scrolling beyond 400 points.
        ImGui::SetCursorScreenPos({top.x, line_y + 1});
        const float row_h = ImGui::GetFontSize() + 2 * kRowPadY;
        const float head_h = 4 + ui::font_size(12) + 2;
        // The 12 covers the 6-point offset at the top of the child and the 6-point spacer after
        // the rows. Three rows in two sections, for example, take 12 + 2 * head_h + 3 * row_h.
        float content = 12;
        std::string_view section;
        for (const PaletteMatch& m : shown) {
            // A heading counts only where the section changes, as in palette_results; because
            // section starts empty, the first row always counts one.
            if (entries[m.entry].section != section) content += head_h;
            section = entries[m.entry].section;
            content += row_h;
        }
        // The empty case reserves the two 10-point spacers and the "No results." line.
        if (shown.empty()) content = 20 + ImGui::GetFontSize();
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
        // The height is capped at 400 points; longer lists scroll inside the child.
        ImGui::BeginChild("palette-results", {width, std::min(content, 400.0f)}, false);
        ImGui::PopStyleColor();
        ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x + 6, ImGui::GetCursorScreenPos().y + 6});
        ImGui::BeginGroup();
        palette_results(ui, palette_state, entries, shown, arrows, chosen);
        ImGui::Dummy({0, 6});
        ImGui::EndGroup();
        ImGui::EndChild();

        // The hint row.
        const ImVec2 hint = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos({hint.x + 14, hint.y + 2 + 6});
        ui::muted_label_sized(ui, "↑ ↓ to choose · Enter to run · Esc to close", 11.5f);
        ImGui::SetCursorScreenPos({hint.x, ImGui::GetItemRectMax().y + 6});
        ImGui::Dummy({width, 0});
        // Pops the item spacing pushed before the query row, while still inside the frame scope.
        ImGui::PopStyleVar();
    }
    ImGui::End();
}

} // namespace

// Runs the palette for one frame while palette_open is set. It rebuilds the entries and ranked
// rows from the current design and query, applies this frame's key presses to the selection, then
// draws the window.
std::optional<PaletteItem> command_palette(ui::UiCtx& ui, const engine::OpenDesign* open,
                                           CommandPalette& palette_state) {
    if (!palette_state.palette_open) return std::nullopt;
    const std::vector<PaletteEntry> entries = palette_entries(open);
    const std::vector<PaletteMatch> shown = palette_rows(entries, palette_state.palette_query);
    const std::size_t n = shown.size();

    bool up = false, down = false, enter = false, escape = false;
    for (const ui::InputEvent& e : ui.input().events) {
        if (e.kind != ui::InputEvent::Kind::Key || !e.down) continue;
        if (e.key == ui::Key::Down) {
            down = true;
            // Down wraps around: with 5 rows, it goes from row 4 to row 0.
            if (n > 0) palette_state.palette_selection = (palette_state.palette_selection + 1) % n;
        } else if (e.key == ui::Key::Up) {
            up = true;
            // Up wraps the other way: with 5 rows, selection 0 gives (5 + 0 - 1) % 5 = 4. The
            // inner % n first pulls a stale selection back into range.
            if (n > 0) palette_state.palette_selection = (n + palette_state.palette_selection % n - 1) % n;
        } else if (e.key == ui::Key::Enter || e.key == ui::Key::KeypadEnter) {
            enter = true;
        } else if (e.key == ui::Key::Escape) {
            escape = true;
        }
    }
    // A selection beyond the rows, left over when the list shrank, goes back to the first row;
    // with no rows it becomes 0.
    if ((!up || n == 0) && palette_state.palette_selection >= n) palette_state.palette_selection = 0;
    std::optional<PaletteItem> chosen;
    // Enter takes the highlighted row before the window is drawn; a click on a row during drawing
    // replaces it.
    if (enter && palette_state.palette_selection < n)
        chosen = entries[shown[palette_state.palette_selection].entry].item;

    bool close = false;
    palette_window(ui, palette_state, entries, shown, up || down, chosen, close);

    if (escape || close || chosen) {
        // Resetting to a default CommandPalette closes the palette and clears its query and
        // selection, so the next opening starts blank.
        palette_state = CommandPalette{};
    }
    return chosen;
}

} // namespace tarvek::app
