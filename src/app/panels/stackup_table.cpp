/*
 * Turns a design's stack-up table into the stack-up view. The free functions derive texts and
 * figures from the rows: kind labels, the summary sums, lengths in mm or mil, the eight cell
 * texts, and the slab heights, colours and edges of the drawn cross-section. stackup_view ties
 * them together each frame. It builds the rows into the caller's cache when the cache is empty and
 * refreshes the summary when the generation changes. It then draws the summary line, at most one
 * note box, and the cross-section and table cards side by side.
 */
#include "app/panels/stackup_table.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "ui/fonts.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

using design::StackupRow;
using design::StackupRowKind;

// [SECTION] Texts and sums

std::string_view stackup_kind_label(StackupRowKind kind) {
    switch (kind) {
    case StackupRowKind::Copper:
        return "Copper";
    case StackupRowKind::Dielectric:
        return "Dielectric";
    case StackupRowKind::SolderMask:
        return "Solder mask";
    case StackupRowKind::SilkScreen:
        return "Silkscreen";
    case StackupRowKind::SolderPaste:
        return "Solder paste";
    }
    return "Copper";
}

namespace {

// Silkscreen and solder paste are left out of the total and of the check that every thickness is
// known.
bool counts_toward_total(StackupRowKind k) {
    return k == StackupRowKind::Copper || k == StackupRowKind::Dielectric || k == StackupRowKind::SolderMask;
}

constexpr std::string_view kMissing = "–";

} // namespace

StackupSummary stackup_summary(const design::StackupTable& table) {
    StackupSummary s;
    for (const StackupRow& r : table.rows) {
        if (r.kind == StackupRowKind::Copper) ++s.copper;
        if (r.kind == StackupRowKind::Dielectric) ++s.dielectrics;
        if (counts_toward_total(r.kind)) {
            // A counted row without a thickness adds nothing but clears all_known, so the summary
            // line marks the total as partial.
            if (r.thickness)
                s.total_um += *r.thickness;
            else
                s.all_known = false;
        }
        // Any one known property is enough; only a table where all of these are empty on every row
        // gets the note about missing properties.
        if (r.thickness || r.copper_weight || r.dielectric_constant || r.loss_tangent || r.material)
            s.any_property = true;
        // reference_um starts at 1, so it never drops below 1 µm even when every thickness is tiny
        // or zero.
        if (r.thickness) s.reference_um = std::max(s.reference_um, *r.thickness);
    }
    return s;
}

std::string stackup_length(double um, Units units) {
    // A sum of nothing is shown as a plain zero.
    if (um == 0.0) um = 0.0;
    // One mil is 25.4 µm. 1600 µm gives 1600 × 1000 / 25400 = 62.99 mil here, and 1.600 mm on the
    // next line.
    if (units == Units::Mil) return fmt::format("{:.2f} mil", um * 1000.0 / 25'400.0);
    return fmt::format("{:.3f} mm", um * 1000.0 / 1'000'000.0);
}

std::string stackup_summary_text(const design::StackupTable& table, const StackupSummary& s, Units units) {
    // This yields, for example, "4 copper layers · total 1.600 mm", with the partial-total note
    // when a counted thickness is missing.
    std::string text =
        fmt::format("{} copper layers · total {}{}", s.copper, stackup_length(s.total_um, units),
                    s.all_known ? "" : " (some thicknesses unknown)");
    if (table.board_thickness)
        text += fmt::format(" · specified {}", stackup_length(*table.board_thickness, units));
    return text;
}

std::array<std::string, 8> stackup_cells(const StackupRow& row, Units units) {
    std::array<std::string, 8> t;
    const std::string_view kind = stackup_kind_label(row.kind);
    t[0] = row.name;
    // A dielectric row with layer_type "core" reads "Dielectric (core)"; an empty layer_type
    // leaves the plain kind.
    t[1] = row.layer_type.empty() ? std::string(kind) : fmt::format("{} ({})", kind, row.layer_type);
    t[2] = row.material ? *row.material : std::string(kMissing);
    t[3] = row.thickness ? stackup_length(*row.thickness, units) : std::string(kMissing);
    t[4] = row.copper_weight ? fmt::format("{:.2f} oz", *row.copper_weight) : std::string(kMissing);
    t[5] = row.dielectric_constant ? fmt::format("{:.2f}", *row.dielectric_constant) : std::string(kMissing);
    t[6] = row.loss_tangent ? fmt::format("{:.3f}", *row.loss_tangent) : std::string(kMissing);
    t[7] = row.thickness_source;
    return t;
}

float stackup_slab_height(const StackupRow& row, double reference_um) {
    // An unknown thickness gets a fixed 6 points. With reference 1600 µm, a 35 µm copper layer is
    // 46 × √(35/1600) + 4 ≈ 46 × 0.148 + 4 ≈ 10.8 points, and the thickest row is 50. The square
    // root keeps thin layers from shrinking to nothing beside thick cores.
    if (!row.thickness) return 6.0f;
    return float(46.0 * std::sqrt(*row.thickness / reference_um) + 4.0);
}

ui::Rgba stackup_slab_colour(const StackupRow& row) {
    switch (row.kind) {
    case StackupRowKind::Copper:
        return ui::rgb(0xD68C40);
    case StackupRowKind::Dielectric:
        // Core dielectrics and other dielectrics get different fills, chosen by the exact text
        // "core".
        return row.layer_type == "core" ? ui::rgb(0x78845C) : ui::rgb(0xA4AC78);
    case StackupRowKind::SolderMask:
        return ui::rgb(0x226E46);
    case StackupRowKind::SilkScreen:
        return ui::rgb(0xEBEBEB);
    case StackupRowKind::SolderPaste:
        return ui::rgb(0x9696A0);
    }
    return ui::rgb(0xD68C40);
}

namespace {

float luma(ui::Rgba c) {
    // These are the Rec. 709 luma weights, giving a brightness from 0 to 1.
    return (0.2126f * float(c.r) + 0.7152f * float(c.g) + 0.0722f * float(c.b)) / 255.0f;
}

} // namespace

StackupSlabEdge stackup_slab_edge(ui::Rgba fill, const ui::ThemeColors& c) {
    // A fill whose luma is within 0.15 of the card's gets the 1-point muted line. Silkscreen's
    // fill, 235 in each channel, has luma about 0.92, so it takes that line on a card of luma
    // above about 0.77.
    if (std::fabs(luma(fill) - luma(c.card)) < 0.15f) return {c.muted_foreground, 1.0f};
    return {c.border, 0.5f};
}

std::string stackup_no_dielectrics_text(const design::StackupTable& table, Units units) {
    std::string text =
        "The file lists no cores or prepregs between the copper layers: the total counts only the "
        "layers it lists, and the picture stacks the copper without the dielectrics between them.";
    if (table.board_thickness)
        text += fmt::format(" The design states a board thickness of {}.",
                            stackup_length(*table.board_thickness, units));
    return text;
}

std::string stackup_note_text(const std::optional<std::string>& exporter) {
    return fmt::format(
        "The layers below are known, but the program that exported the design{} left their "
        "properties empty: no thickness, material, copper weight or dielectric values. Exporting "
        "again from a newer version of the design tool may include them.",
        exporter ? fmt::format(" ({})", *exporter) : std::string());
}

// [SECTION] The view

namespace {

// A framed box: border, fill, rounding, drawn behind content laid out inside `inner` margins.
struct BoxFrame {
    ui::Rgba fill, stroke;
    float rounding = 10;
    ui::Margin inner;
};

void cross_section(ui::UiCtx& ui, const design::StackupTable& table, const StackupSummary& s) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* name_font = ui::medium_font(ui, 11);
    const float width = ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const StackupRow& r = table.rows[i];
        const float h = stackup_slab_height(r, s.reference_um);
        const float strip = std::max(h, 4.0f);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::PushID(int(i));
        // A full-width invisible button under each slab supplies the hover test for the tooltip
        // and advances the layout by the strip's height; PushID keeps the repeated "slab" label
        // distinct per row.
        ImGui::InvisibleButton("slab", {std::max(width, 1.0f), strip});
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // The slab itself is 90 points wide, and the name goes 8 points to its right.
        const ImVec2 smax{p.x + 90, p.y + strip};
        const ui::Rgba fill = stackup_slab_colour(r);
        const StackupSlabEdge edge = stackup_slab_edge(fill, c);
        dl->AddRectFilled(p, smax, ui::to_imgui(fill), 2);
        dl->AddRect(p, smax, ui::to_imgui(edge.colour), 2, 0, edge.width);
        // Names are drawn only on slabs at least 10 points tall; thinner slabs show theirs in the
        // hover tooltip.
        if (h >= 10.0f && name_font) {
            const float px = ui::font_points(name_font);
            dl->AddText(name_font, px, {smax.x + 8, std::round(p.y + (strip - px) / 2)},
                        ui::to_imgui(c.muted_foreground), r.name.data(), r.name.data() + r.name.size());
        }
        if (hovered) {
            const std::string tip = fmt::format("{} · {}{}", r.name, stackup_kind_label(r.kind),
                                                r.thickness ? fmt::format(" · {:.1f} µm", *r.thickness) : "");
            ImGui::SetTooltip("%s", tip.c_str());
        }
        // The dummy's own height plus the item spacing after it make 1 point, added below each
        // slab.
        ImGui::Dummy({0, 1 - ImGui::GetStyle().ItemSpacing.y});
    }
}

// An amber box across the view with a title and a wrapped text, then 10 points of space.
void note_box(ui::UiCtx& ui, std::string_view title, const std::string& text) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The text goes on channel 1 first so its height is known. The box is then drawn on channel 0,
    // and merging puts it behind the text.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({p.x + 10, p.y + 10});
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w - 20);
    ui::colored_label(title, ui::semibold_font(ui, 13.5f), c.foreground);
    ImGui::PushFont(ui.font(ui::Family::Proportional, ui::font_size(12.5f)));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + 10;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(p, {p.x + w, bottom}, ui::to_imgui(ui::Rgba{0x25, 0x18, 0x02, 0x26}), 6);
    dl->AddRect(p, {p.x + w, bottom}, ui::to_imgui(ui::rgb(0xF59E0B)), 6, 0, 1);
    dl->ChannelsMerge();
    // The group was placed by hand, so the cursor returns to the top. A dummy the box's size then
    // makes the layout count it, followed by 10 points of space.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy({w, bottom - p.y});
    ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
}

void framed_box(const BoxFrame& f, ImVec2 min, ImVec2 max) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, ui::to_imgui(f.fill), f.rounding);
    dl->AddRect(min, max, ui::to_imgui(f.stroke), f.rounding, 0, 1);
}

} // namespace

void stackup_view(ui::UiCtx& ui, const design::Design& design, std::uint64_t generation, Units units,
                  std::optional<design::StackupTable>& cache, StackupViewState& st) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    // The rows are built only when the cache is empty. A changed generation with a filled cache
    // recomputes just the summary from the rows already there, and builds counts the builds.
    if (!cache || st.design_key != generation) {
        if (!cache) {
            cache = design::build_stackup_rows(design);
            ++st.builds;
        }
        st.summary = stackup_summary(*cache);
        st.design_key = generation;
    }
    const design::StackupTable& table = *cache;
    const StackupSummary& s = st.summary;

    ui::colored_label("Board stack-up", ui::semibold_font(ui, 16), c.foreground);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::colored_label(stackup_summary_text(table, s, units), nullptr, c.muted_foreground);
    ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});

    if (table.rows.empty()) {
        ui::muted_text(ui,
                       "This design has no stack-up: it lists no copper, dielectric or solder mask layers.");
        return;
    }
    // At most one note is shown: missing properties take precedence over the two-copper,
    // no-dielectric case.
    if (!s.any_property) {
        note_box(ui, "No thicknesses or materials in this file", stackup_note_text(table.source));
    } else if (s.copper >= 2 && s.dielectrics == 0) {
        note_box(ui, "No dielectric layers in this file", stackup_no_dielectrics_text(table, units));
    }

    // Cross-section beside the table, both filling the remaining height.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float h = std::max(avail.y, 60.0f);
    BoxFrame f{c.card, c.border, 10, {}};
    framed_box(f, p, {p.x + 230, p.y + h});
    // The cross-section card is 230 points wide, and its child sits 14 points inside on every
    // side, hence 230 − 28 by h − 28.
    ImGui::SetCursorScreenPos({p.x + 14, p.y + 14});
    ImGui::BeginChild("cross-section", {230 - 28, h - 28}, false, ImGuiWindowFlags_NoBackground);
    cross_section(ui, table, s);
    ImGui::EndChild();

    const float tx = p.x + 230 + 12;
    // The table card starts 12 points right of it and takes the rest (avail.x − 242), at least 60
    // points.
    const float tw = std::max(avail.x - 242, 60.0f);
    framed_box(f, {tx, p.y}, {tx + tw, p.y + h});
    ImGui::SetCursorScreenPos({tx + 10, p.y + 6});
    ImGui::BeginChild("stackup-card", {std::max(tw - 20, 1.0f), h - 12}, false,
                      ImGuiWindowFlags_NoBackground);
    static constexpr std::array<float, 7> kWidths = {130, 130, 110, 90, 80, 50, 60};
    std::array<TableColumn, 8> cols;
    // Columns 0 to 6 take their widths from kWidths; the last column, "Thickness from", is set up
    // apart from them.
    for (std::size_t k = 0; k < 7; ++k)
        cols[k] = {kWidths[k], 40, false, kWidths[k], true};
    cols[7] = {90, 90, true, 90, false};
    ImFont* header_font = ui::medium_font(ui, 12);
    ImFont* name_font = ui::medium_font(ui, 13);
    ImFont* source_font = ui.font(ui::Family::Proportional, ui::font_size(11.5f));
    ImFont* body_font = ImGui::GetFont();
    TableOptions opt;
    opt.clickable_rows = false;
    opt.frozen_columns = 1; // the layer's name stays while the values scroll sideways
    opt.frozen_fill = c.card;
    TableDraw draw;
    draw.header = [&](std::size_t k, ImVec2 min, ImVec2 max) {
        fitted_label(header_font, c.muted_foreground, STACKUP_COLUMNS[k], min, max);
    };
    // The row's texts are formatted once for its eight cells.
    std::size_t formatted_row = SIZE_MAX;
    std::array<std::string, 8> cells;
    draw.cell = [&](std::size_t r, std::size_t k, ImVec2 min, ImVec2 max) {
        if (r != formatted_row) {
            cells = stackup_cells(table.rows[r], units);
            formatted_row = r;
        }
        ImFont* font = k == 0 ? name_font : (k == 7 ? source_font : body_font);
        fitted_label(font, k == 7 ? c.muted_foreground : c.foreground, cells[k], min, max);
        const std::optional<std::string>& note = table.rows[r].note;
        // The note appears only for the Thickness column, and only while the pointer is over the
        // drawn text, clamped to the cell's right edge.
        if (k == 3 && note && ImGui::IsWindowHovered() &&
            ImGui::IsMouseHoveringRect(min, {std::min(max.x, min.x + text_width(font, cells[k])), max.y})) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
            ImGui::TextUnformatted(note->c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    };
    data_table(ui, "stackup-table", 1, cols, table.rows.size(), opt, st.table, draw);
    ImGui::EndChild();
    // Both cards were placed by hand, so a dummy of the whole area from p reserves their space in
    // the parent's layout.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy({avail.x, h});
}

} // namespace tarvek::app
