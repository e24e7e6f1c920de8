// The Layers tab: header row with the restore button and the preset links, the three groups of layer
// rows (visibility, colour, name, side).
//
// Call flow (layers_tab): header row -> restore colours when asked -> scroll area with layers_panel
// (groups -> rows) -> clicked row becomes current and visible -> chosen preset.

#include "app/panels/layer_list.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/panels/side_panel.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

// [SECTION] The tab

ui::Rgba swatch_edge(const ui::ThemeColors& c) {
    // Blends 45% of the way from the sidebar colour toward the foreground colour, so the edge
    // contrasts with the panel in either theme.
    return ui::lerp_color(c.sidebar, c.foreground, 0.45f);
}

namespace {

// Height in points of one layer row. The 18-point checkbox and 14-point swatch are centred
// vertically within it.
constexpr float kLayerRow = 30.0f;

// A muted label at 11.5 points that senses clicks and shows the pointing hand.
bool layer_preset_link(ui::UiCtx& ui, std::string_view text) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ImFont* font = ui.font(ui::Family::Proportional, ui::font_size(11.5f));
    const ImVec2 size{panel_rows::text_width(font, text), panel_rows::text_height(font)};
    // The position is read before the invisible button moves the cursor, so the text drawn
    // afterwards lands exactly on the button's rectangle. The ID comes from the text, so links
    // with different words get different button IDs.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushID(text.data(), text.data() + text.size());
    const bool clicked = ImGui::InvisibleButton("##link", size);
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::GetWindowDrawList()->AddText(font, panel_rows::text_height(font), pos,
                                        ui::to_imgui(hovered ? c.foreground : c.muted_foreground),
                                        text.data(), text.data() + text.size());
    return clicked;
}

// The text of the tag at a row's right end.
std::string_view layer_side_tag(const design::LayerStyle& s) {
    // Copper on an outer side shows "top" or "bottom". Other kinds on those sides show their group
    // name, as do layers with no side. Every inner layer shows "inner", whatever its kind.
    switch (s.side) {
    case design::LayerSide::Top:
        return s.kind.is_copper() ? std::string_view("top") : std::string_view(s.group);
    case design::LayerSide::Inner:
        return "inner";
    case design::LayerSide::Bottom:
        return s.kind.is_copper() ? std::string_view("bottom") : std::string_view(s.group);
    case design::LayerSide::None:
        break;
    }
    return s.group;
}

std::uint8_t to_byte(float v) {
    // Maps a 0–1 channel to 0–255 with rounding and clamping. For example, 0.5 gives lround(127.5)
    // = 128, 1.2 gives 306 clamped to 255, and a negative value gives 0.
    return std::uint8_t(std::clamp(std::lround(double(v) * 255.0), 0L, 255L));
}

} // namespace

void layers_tab(ui::UiCtx& ui, std::span<const design::LayerStyle> styles, Palette palette,
                std::uint64_t generation, LayerListState& s, DesignView& design_view) {
    // The header only records a restore request and a preset. Restore is applied before the list
    // draws, so the rows already show the default colours this frame. The preset is applied last,
    // after the clicked row is made visible, so a preset can hide that row again.
    bool restore = false;
    std::optional<LayerPreset> preset;
    // Header row: label, restore button, then the preset links right-aligned.
    ImGui::BeginGroup();
    const float row_h = ImGui::GetFrameHeight();
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    const float row_w = ImGui::GetContentRegionAvail().x;
    // Centres the label in a 28-point row, raised by 2 points. A 13-point font starts (28 - 13) /
    // 2 - 2 = 5.5 points down.
    ImGui::SetCursorScreenPos({row_min.x, row_min.y + (28 - ImGui::GetFontSize()) / 2 - 2});
    ui::section_label(ui, "Layers");
    ImGui::SameLine();
    // The restore button goes back up to the row's top edge, so its frame, not the lowered label,
    // sets the row's top.
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, row_min.y});
    restore = ui::icon_button(ui, ui::icon::kRotateCcw, "Restore default colours", false).clicked;
    {
        // Right to left with 4 points between items: Bottom · Top · Copper · None / All reads left to right
        // as All / None · Copper · Top · Bottom.
        static constexpr std::string_view kItems[] = {"Bottom", "·",    "Top", "·",  "Copper",
                                                      "·",      "None", "/",   "All"};
        // This array runs in parallel with kItems. The loop reads it only at even positions, where
        // kItems holds a link.
        static constexpr LayerPreset kPresets[] = {
            LayerPreset::Bottom, LayerPreset::Bottom, LayerPreset::Top,
            LayerPreset::Top,    LayerPreset::Copper, LayerPreset::Copper,
            LayerPreset::None,   LayerPreset::None,   LayerPreset::All};
        ImFont* font = ui.font(ui::Family::Proportional, ui::font_size(11.5f));
        // x starts at the row's right edge. For each item it moves left by the item's width, then
        // by 4 more points. With a row ending at 300 and "Bottom" 40 points wide, Bottom is drawn
        // at 260 and the next dot ends at 256.
        float x = row_min.x + row_w;
        const float y = row_min.y + (28 - panel_rows::text_height(font)) / 2;
        for (std::size_t k = 0; k < std::size(kItems); ++k) {
            x -= panel_rows::text_width(font, kItems[k]);
            ImGui::SetCursorScreenPos({x, y});
            // Even positions are clickable links. Odd positions are the separators between them,
            // drawn as plain muted text.
            if (k % 2 == 0) {
                if (layer_preset_link(ui, kItems[k])) preset = kPresets[k];
            } else {
                ui::muted_label_sized(ui, kItems[k], 11.5f);
            }
            x -= 4;
        }
    }
    // Leaves the cursor at the row's bottom, at least 28 points below its top. This way the
    // group's height does not depend on where the right-aligned links left the cursor.
    ImGui::SetCursorScreenPos({row_min.x, row_min.y + std::max(row_h, 28.0f)});
    ImGui::EndGroup();
    if (restore) {
        // Produces one default colour per style. Only indexes present in both the defaults and the
        // displays are written, so any extra displays keep their colours.
        const std::vector<Rgba> colours = engine::default_layer_colours(palette, styles);
        for (std::size_t i = 0; i < colours.size() && i < design_view.layer_displays.size(); ++i)
            design_view.layer_displays[i].color = colours[i];
    }
    ImGui::Dummy({0, 4});
    std::optional<std::size_t> clicked;
    // Size {0,0} fills the rest of the tab, so the layer list scrolls beneath the fixed header
    // row.
    ImGui::BeginChild("##layers", {0, 0}, false);
    layers_panel(ui, styles, generation, s, design_view, clicked);
    ImGui::EndChild();
    if (clicked) {
        // The current layer is set even for an index past the displays. Only the visibility write
        // is guarded.
        design_view.current_layer = *clicked;
        if (*clicked < design_view.layer_displays.size()) design_view.layer_displays[*clicked].visible = true;
    }
    if (preset) apply_layer_preset(*preset, styles, design_view.layer_displays);
    // Acted on after the list: the next frame shows the new state everywhere.
    if (clicked || preset || restore) ui.request_repaint();
}

void layers_panel(ui::UiCtx& ui, std::span<const design::LayerStyle> styles, std::uint64_t generation,
                  LayerListState& s, DesignView& design_view, std::optional<std::size_t>& clicked) {
    // Group membership is recomputed only when the installed design changes, not every frame.
    if (s.generation != generation) {
        s.members = layer_group_members(styles);
        s.generation = generation;
    }
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0f});
    ImFont* name_font = ui.font(ui::Family::Proportional, ui::font_size(13));
    ImFont* current_font = ui::medium_font(ui, 13);
    ImFont* tag_font = ui.font(ui::Family::Proportional, ui::font_size(11));
    for (std::size_t g = 0; g < LAYER_GROUPS.size(); ++g) {
        // A group with no layers gets no header at all.
        if (s.members[g].empty()) continue;
        // Per-group ID scope, so each group's "##section" and "##arrow" IDs stay distinct.
        ImGui::PushID(LAYER_GROUPS[g].title.data(),
                      LAYER_GROUPS[g].title.data() + LAYER_GROUPS[g].title.size());
        // Header: the arrow toggles, the title does not.
        const ImGuiID section = ImGui::GetID("##section");
        {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 1});
            const float h = ImGui::GetFrameHeight();
            const ImVec2 p = ImGui::GetCursorScreenPos();
            // A square hit area one frame high. Only this toggles the group; the title beside it
            // is a plain label.
            if (ImGui::InvisibleButton("##arrow", {h, h})) s.group_open[g] = !s.group_open[g];
            const bool hot = ImGui::IsItemHovered();
            ImGui::RenderArrow(ImGui::GetWindowDrawList(),
                               {p.x + (h - ImGui::GetFontSize()) / 2, p.y + (h - ImGui::GetFontSize()) / 2},
                               ui::to_imgui(hot ? c.foreground : c.muted_foreground),
                               s.group_open[g] ? ImGuiDir_Down : ImGuiDir_Right, 0.7f);
            ImGui::SameLine();
            ImGui::PopStyleVar();
            ImFont* title_font = ui::medium_font(ui, 12);
            ImGui::SetCursorScreenPos(
                {ImGui::GetCursorScreenPos().x, p.y + (h - panel_rows::text_height(title_font)) / 2});
            ui::colored_label(LAYER_GROUPS[g].title, title_font, c.muted_foreground);
            // Moves the cursor below the header and submits an empty item, so the layout registers
            // the header's full height.
            ImGui::SetCursorScreenPos({p.x, p.y + h});
            ImGui::Dummy({0, 0});
        }
        // Runs from 0 (closed) to 1 (open) as the UI context animates it. At 0 the body is skipped
        // entirely.
        const float openness = ui.animate_bool(section, s.group_open[g]);
        if (openness > 0.0f) {
            const ImVec2 start = ImGui::GetCursorScreenPos();
            const bool animating = openness < 1.0f;
            if (animating) {
                // While animating, the whole body is drawn but clipped to the share already
                // revealed. A 120-point body at openness 0.25 shows its top 30 points. The clip
                // reaches far to the left and right, so only its height limits what shows.
                const float clip_h = s.body_height[g] * openness;
                ImGui::PushClipRect({start.x - 100, start.y}, {start.x + 10000, start.y + clip_h}, true);
            }
            ImGui::Indent();
            for (std::size_t i : s.members[g]) {
                // Styles and displays are indexed in parallel. A member past either list is
                // skipped.
                if (i >= styles.size() || i >= design_view.layer_displays.size()) continue;
                const design::LayerStyle& st = styles[i];
                LayerView& view = design_view.layer_displays[i];
                const bool current = i == design_view.current_layer;
                // The full-width row item comes first. Allowing overlap lets the checkbox and
                // swatch placed over it afterwards take the mouse.
                const panel_rows::Row r = panel_rows::list_row(int(i), kLayerRow, current, 18, c);
                ImGui::SetItemAllowOverlap();
                if (r.clicked) clicked = i;
                // Saved so the cursor can return below this row once the controls and texts have
                // been placed over it.
                const ImVec2 after = ImGui::GetCursorScreenPos();
                // Visibility switch.
                ImGui::PushID(int(i));
                ImGui::SetCursorScreenPos({r.min.x + 8, r.min.y + (kLayerRow - 18) / 2});
                ui::checkbox(ui, view.visible);
                const bool over_check = ImGui::IsItemHovered();
                if (over_check) ImGui::SetTooltip("%s", view.visible ? "Hide" : "Show");
                // Colour swatch with its picker.
                ImGui::SetCursorScreenPos({ImGui::GetItemRectMax().x + 8, r.min.y + (kLayerRow - 14) / 2});
                // The swatch shows the colour rounded to 8-bit channels, the same steps the
                // picker's Uint8 mode edits.
                float col[4] = {to_byte(view.color[0]) / 255.0f, to_byte(view.color[1]) / 255.0f,
                                to_byte(view.color[2]) / 255.0f, to_byte(view.color[3]) / 255.0f};
                const ImGuiColorEditFlags flags = ImGuiColorEditFlags_AlphaPreviewHalf |
                                                  ImGuiColorEditFlags_AlphaBar |
                                                  ImGuiColorEditFlags_NoTooltip;
                if (ImGui::ColorButton("##swatch", ImVec4(col[0], col[1], col[2], col[3]), flags, {14, 14}))
                    ImGui::OpenPopup("##picker");
                const bool over_swatch = ImGui::IsItemHovered();
                // An edge between the panel's colour and the text's, so that a swatch in the panel's own
                // colour (a white overlay on a light panel, black on a dark one) still shows.
                ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                    ui::to_imgui(swatch_edge(c)), 0.0f, 0, 1.0f);
                if (ImGui::BeginPopup("##picker")) {
                    // Picker results are stored rounded to 8-bit steps as well. For example, 0.5
                    // is stored as 128/255 ≈ 0.502.
                    if (ImGui::ColorPicker4("##pick", col, flags | ImGuiColorEditFlags_Uint8)) {
                        for (int k = 0; k < 4; ++k)
                            view.color[k] = to_byte(col[k]) / 255.0f;
                    }
                    ImGui::EndPopup();
                }
                ImGui::PopID();
                // Name, cut with an ellipsis, and the side tag at the right end.
                const float name_x = ImGui::GetItemRectMax().x + 8;
                const float avail = r.max.x - 8 - name_x;
                // 64 points are kept for the side tag, with a 40-point floor. An avail of 200
                // gives a 136-point name, while an avail of 80 still gives 40.
                const float w = std::max(40.0f, avail - 64.0f);
                // A layer is lit when it is visible and has shapes. Only a lit current layer uses
                // the medium font, and names that are not lit are muted.
                const bool lit = view.visible && st.shape_count > 0;
                ImFont* font = lit && current ? current_font : name_font;
                ImDrawList* dl = ImGui::GetWindowDrawList();
                const ImVec2 at{name_x, r.min.y + (kLayerRow - panel_rows::text_height(font)) / 2};
                const bool cut = panel_rows::ellipsis_text(dl, font, at, w,
                                                           lit ? c.foreground : c.muted_foreground, st.name);
                const std::string_view tag = layer_side_tag(st);
                const float tag_w = panel_rows::text_width(tag_font, tag);
                dl->AddText(
                    tag_font, panel_rows::text_height(tag_font),
                    {r.max.x - 8 - tag_w, r.min.y + (kLayerRow - panel_rows::text_height(tag_font)) / 2},
                    ui::to_imgui(c.muted_foreground), tag.data(), tag.data() + tag.size());
                // The row's tooltip gives way to the checkbox's and swatch's own hover. A cut name
                // shows its full text when the pointer is over the name. Otherwise the tooltip
                // shows the group, the feature count and a hint.
                if (r.hovered && !over_check && !over_swatch) {
                    if (cut &&
                        ImGui::IsMouseHoveringRect(at, {at.x + w, at.y + panel_rows::text_height(font)}))
                        ImGui::SetTooltip("%s", st.name.c_str());
                    else
                        ImGui::SetTooltip("%s · %llu features · click to make current (drawn on top)",
                                          st.group.c_str(), static_cast<unsigned long long>(st.shape_count));
                }
                ImGui::SetCursorScreenPos(after);
            }
            ImGui::Unindent();
            // The height the body took up, measured from the cursor.
            const float full = ImGui::GetCursorScreenPos().y - start.y;
            if (animating) {
                ImGui::PopClipRect();
                // While animating, the cursor stops at the revealed share, so the content below
                // slides along with it. Only a fully open body updates body_height, so the
                // animation always uses the last full height, which is 10 points before the first
                // full draw.
                ImGui::SetCursorScreenPos({start.x, start.y + full * openness});
                ImGui::Dummy({0, 0});
            } else {
                s.body_height[g] = full;
            }
        }
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy({0, 8});
    // Wrapped at the panel's edge: a narrow panel or a wider font would cut it mid-word.
    ImGui::PushTextWrapPos(0.0f);
    ui::muted_label_sized(ui, "The current layer draws on top. Shift+S: others grey, then current only.", 11);
    ImGui::PopTextWrapPos();
}

} // namespace tarvek::app
