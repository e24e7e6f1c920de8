/*
 * Builds the top bar's title pieces: a project name cut to a character limit, the saved mark's
 * text, the Board/BOM/Stack-up switch and a step chooser. step_chooser lists the design's step
 * names and draws one row per name through step_rows, which asks step_row_selected for each row;
 * it returns the name clicked this frame.
 */
#include "app/chrome/title.h"

#include <fmt/format.h>
#include <imgui.h>

#include "base/text.h"
#include "design/design.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

namespace {

constexpr std::size_t kTitleMax = 40;  // characters shown whole
constexpr std::size_t kTitleKept = 38; // characters kept before "…" when longer
constexpr float kComboWidth = 140.0f;  // the step chooser's closed face

// Byte length of the character at `pos` (an invalid byte counts as one).
std::size_t char_len(std::string_view s, std::size_t pos) {
    // When the decoder reads no character, the bad bytes it reports are skipped, at least one, so
    // a loop over the string always moves forward.
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t n = decode_utf8(s, pos, &cp, &bad);
    return n ? n : std::max<std::size_t>(bad, 1);
}

} // namespace

std::string project_title_text(std::string_view name) {
    std::size_t count = 0, cut = 0;
    for (std::size_t pos = 0; pos < name.size(); pos += char_len(name, pos)) {
        // cut is where the 39th character starts, so substr(0, cut) holds exactly 38 characters;
        // the return fires on the 41st, e.g. a 41-character name gives 38 characters and "…",
        // while a 40-character name comes back whole.
        if (count == kTitleKept) cut = pos;
        if (++count > kTitleMax) return fmt::format("{}…", name.substr(0, cut));
    }
    return std::string(name);
}

bool step_row_selected(std::string_view row, std::string_view current) {
    return eq_ignore_case(row, current);
}

void step_rows(const std::vector<std::string>& names, std::string_view current,
               std::optional<std::string>& chosen) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool selected = step_row_selected(names[i], current);
        // The name is drawn apart from the row's id, so that any name shows as it is.
        ImGui::PushID(int(i));
        const ImVec2 p0 = ImGui::GetCursorScreenPos();
        const ImVec2 ts = ImGui::CalcTextSize(names[i].data(), names[i].data() + names[i].size());
        // A row is as wide as its name; a click on the row that already looks selected leaves
        // chosen untouched, so choosing the current step reports nothing.
        if (ImGui::Selectable("##step", selected, 0, {ts.x, 0}) && !selected) chosen = names[i];
        ImGui::GetWindowDrawList()->AddText(p0, ImGui::GetColorU32(ImGuiCol_Text), names[i].data(),
                                            names[i].data() + names[i].size());
        ImGui::PopID();
    }
}

std::optional<std::string> saved_mark_text(const engine::OpenDesign* open) {
    if (!open) return std::nullopt;
    // unsaved is checked first, so it wins when both flags are set; neither flag gives no mark.
    if (open->unsaved) return fmt::format("{} unsaved", ui::icon::kCircleDot);
    if (open->saved) return fmt::format("{} saved", ui::icon::kCheck);
    return std::nullopt;
}

void view_switch(ui::UiCtx& ui, std::size_t component_count, CentralView& shown) {
    const std::vector<ui::SegmentChoice<CentralView>> options{
        {fmt::format("{}  Board", ui::icon::kCircuitBoard), CentralView::Board, ""},
        {fmt::format("{}  BOM {}", ui::icon::kList, component_count), CentralView::Bom, ""},
        {fmt::format("{}  Stack-up", ui::icon::kLayers), CentralView::Stackup, ""},
    };
    ui::segmented<CentralView>(ui, shown, options, false);
}

std::optional<std::string> step_chooser(ui::UiCtx& ui, const design::Design& design) {
    const std::vector<std::string> names = design::list_step_names(design.design);
    // With fewer than two steps no chooser is drawn and nothing is chosen.
    if (names.size() < 2) return std::nullopt;
    const std::string& current = design.board.step_name;
    const std::string face = fmt::format("Step {}", current);
    std::optional<std::string> chosen;
    // The font is popped after the combo whether or not its list opened.
    ImGui::PushFont(ui.font(ui::Family::Proportional, ui::font_size(12.5f)));
    ImGui::SetNextItemWidth(kComboWidth);
    if (ImGui::BeginCombo("##tarvek-step-chooser", face.c_str(), ImGuiComboFlags_HeightLarge)) {
        // A new list sizes itself in its first frame and shows from the next one.
        if (ImGui::IsWindowAppearing()) ui.request_repaint();
        step_rows(names, current, chosen);
        ImGui::EndCombo();
    }
    ImGui::PopFont();
    return chosen;
}

} // namespace tarvek::app
