/*
 * Draws the inspector's details with ImGui and holds the formats and layout rules it uses. The
 * inspect_* entry points build two-column grids with begin_grid/end_grid, fill them through
 * property_row, and open collapsible sections whose open state ImGui keeps under a fixed id. Each
 * font, colour, style var and wrap position pushed here is popped in reverse order within the same
 * function, so a failed begin_grid pops its own style var and returns before end_grid can be
 * called. Clicks are never acted on: they are written into the caller's InspectorResult.
 */
#include "app/inspector.h"

#include <algorithm>
#include <fmt/format.h>

#include <imgui.h>

#include "base/text.h"
#include "board/numeric.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

// [SECTION] Formats

std::string extent_text(const board::BoundingBox& box, Units units) {
    // Width and height are integer differences of the box corners, made double only for
    // length_text.
    const std::int64_t w = board::sat_sub(box.max_x, box.min_x);
    const std::int64_t h = board::sat_sub(box.max_y, box.min_y);
    return fmt::format("{} × {}", length_text(double(w), units), length_text(double(h), units));
}

// The coordinates are read as nanometres, 25,400 to a mil and 1,000,000 to a millimetre: x =
// 2,540,000 gives "100.0 mil" or "2.540 mm".
std::string position_text(std::int64_t x, std::int64_t y, Units units) {
    if (units == Units::Mil)
        return fmt::format("{:.1f}, {:.1f} mil", double(x) / 25'400.0, double(y) / 25'400.0);
    return fmt::format("{:.3f}, {:.3f} mm", double(x) / 1'000'000.0, double(y) / 1'000'000.0);
}

std::string rotation_text(double degrees, bool mirrored) {
    return fmt::format("{}°{}", number_text(degrees), mirrored ? ", mirrored" : "");
}

// [SECTION] Net pins

std::vector<std::string> net_pin_texts(std::span<const design::PlacedComponent> components,
                                       std::string_view net) {
    // Pins without a net never match; the order is the components' order, then each component's
    // pin order.
    std::vector<std::string> out;
    for (const auto& c : components)
        for (const auto& p : c.pins)
            if (p.net && *p.net == net) out.push_back(design::pin_label(c.designator, p.name));
    return out;
}

std::string net_pins_text(std::span<const std::string> texts) {
    std::string out;
    // With 305 texts, 300 are joined and "   … 5 more" follows; each text but the first is
    // preceded by the three-blank separator.
    const std::size_t shown = std::min(texts.size(), kNetPinsShown);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) out += "   ";
        out += texts[i];
    }
    if (texts.size() > kNetPinsShown) out += fmt::format("   … {} more", texts.size() - kNetPinsShown);
    return out;
}

PinGrid pin_grid(std::size_t pins) {
    PinGrid g;
    // Rows are the ceiling of pins / pairs: 17 pins give 2 pairs of 9 rows, so pin_at(8, 1, 17) =
    // 17 is past the end and that cell stays empty; 16 pins give 1 pair of 16 rows; 0 pins give 0
    // rows.
    g.pairs = pins > 16 ? 2 : 1;
    g.rows = (pins + g.pairs - 1) / g.pairs;
    return g;
}

// [SECTION] Comment requests

board::Point box_centre(const board::BoundingBox& box) {
    // Halving each corner before adding keeps min + max from overflowing near the int64 limits;
    // min_x 0 and max_x 10 give 0 + 5 = 5.
    return {box.min_x / 2 + box.max_x / 2, box.min_y / 2 + box.max_y / 2};
}

CommentRequest feature_comment_request(const design::FeatureProperties& record, bool compared) {
    review::PointAnchor a;
    const board::Point c = box_centre(record.bounds);
    a.at = {c.x, c.y};
    a.layer = record.layer;
    // The anchor gets a net name only when the record has a net.
    if (record.net) a.net = record.net->name;
    // The fingerprint comes from the record's source text, so a reference can later be matched
    // against that text as well as the feature number.
    if (record.feature && !compared)
        a.feature = review::FeatureRef{record.layer, *record.feature,
                                       review::feature_text_fingerprint(record.record_text.value_or(""))};
    return {review::Anchor{std::move(a)}, fmt::format("{} on {}", record.kind, record.layer)};
}

CommentRequest component_comment_request(const design::PlacedComponent& component) {
    const board::Point c = box_centre(component.bounds);
    return {review::Anchor{review::ComponentAnchor{component.designator, {c.x, c.y}}},
            fmt::format("Component {}", component.designator)};
}

// [SECTION] Drawing

namespace {

// The proportional family at the size ui::font_size gives for `size`.
ImFont* body_font(ui::UiCtx& ui, float size) {
    return ui.font(ui::Family::Proportional, ui::font_size(size));
}

void text_in(ImFont* font, ui::Rgba colour, std::string_view text, bool wrap) {
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(colour));
    // A wrap position of 0 makes ImGui wrap at the end of the window or current column.
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A grid of (name, value) column pairs: the names take their width, the values the rest and wrap;
// no cell is wider than max(available width - 110, 80) points.
bool begin_grid(const char* id, int pairs = 1, ImVec2 spacing = {14, 4}) {
    // ImGui applies cell padding on each side of a cell, so halving it makes two neighbouring
    // cells add up to `spacing`.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {spacing.x / 2, spacing.y / 2});
    const bool open =
        ImGui::BeginTable(id, pairs * 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX);
    // On failure the style var is popped here because callers call end_grid only after a true
    // return.
    if (!open) {
        ImGui::PopStyleVar();
        return false;
    }
    // Columns alternate name, value for each pair: 2 pairs make 4 columns, the fixed ones sized by
    // their content and the stretch ones sharing the rest.
    for (int i = 0; i < pairs; ++i) {
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    }
    return true;
}
void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}
// Wraps the next text at the end of the cell, or at `cap` points into it when that comes first.
void push_cell_wrap(float cap) {
    const float end = ImGui::GetContentRegionAvail().x;
    // Wrap positions are in window coordinates, hence the cursor x plus the smaller of the cell's
    // remaining width and the cap.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(end, cap));
}
float cell_cap() {
    // The cap comes from the window's content width, not the cell's: 300 points give 190, and
    // anything below 190 gives the floor of 80.
    return std::max(ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x - 110.0f,
                    80.0f);
}

// A collapsible section with a fixed identity; `default_open` applies the first time only.
bool section(ui::UiCtx& ui, const ui::ThemeColors& c, std::string_view title, std::string_view id,
             bool default_open) {
    // With "###id" ImGui derives the id from `id` alone, so a title that changes (a pin count)
    // keeps the section's open state.
    const std::string label = fmt::format("{}###{}", title, id);
    ImGui::PushFont(ui::medium_font(ui, 12.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(c.muted_foreground));
    // NoTreePushOnOpen means callers need no TreePop; the font and colour are popped right after
    // the header, so the section's body draws in its own style.
    const ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanAvailWidth |
                                     (default_open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
    const bool open = ImGui::TreeNodeEx(label.c_str(), flags);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    return open;
}

void space(float points) {
    // A zero-width dummy only moves the cursor down by `points`.
    ImGui::Dummy({0.0f, points});
}

void attribute_grid(ui::UiCtx& ui, const ui::ThemeColors& c, const char* id,
                    std::span<const design::TextRow> rows) {
    if (!begin_grid(id)) return;
    for (const auto& [name, value] : rows)
        property_row(ui, c, name, value);
    end_grid();
}

bool comment_button(std::string_view label) {
    const std::string text = fmt::format("{}  {}", ui::icon::kMessageSquarePlus, label);
    return ImGui::Button(text.c_str());
}

} // namespace

void property_row(ui::UiCtx& ui, const ui::ThemeColors& c, std::string_view label, std::string_view value) {
    // Taken before TableNextRow, while the window's content region is still what cell_cap reads.
    const float cap = cell_cap();
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Names take their own width (a fixed column would wrap them into its width of the last frame).
    text_in(body_font(ui, 12.5f), c.muted_foreground, label, false);
    ImGui::TableNextColumn();
    // The value wraps at the cap or the cell's end; the wrap position is popped once the text is
    // drawn.
    push_cell_wrap(cap);
    ImGui::PushFont(body_font(ui, 12.5f));
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
}

void inspect_feature(ui::UiCtx& ui, const InspectorContext& ctx, const design::FeatureProperties& record,
                     InspectorResult& out) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    if (begin_grid("feature-grid")) {
        // Rows come in a fixed order: pin, layer, feature number, the record's own rows, then the
        // extent.
        if (const auto& pin = record.component_pin) // a pin named after its component reads alone
            property_row(ui, c, "Pin",
                         design::pin_names_designator(pin->designator, pin->pin)
                             ? pin->pin
                             : fmt::format("{} pin {}", pin->designator, pin->pin));
        property_row(ui, c, "Layer", record.layer);
        if (record.feature) property_row(ui, c, "Feature #", fmt::format("{}", *record.feature));
        for (const auto& [label, value] : record.rows)
            property_row(ui, c, label, value);
        property_row(ui, c, "Extent", extent_text(record.bounds, ctx.units));
        end_grid();
    }
    if (record.net) {
        space(4);
        text_in(body_font(ui, 12.5f), c.muted_foreground, "Net", false);
        ImGui::SameLine();
        text_in(ui::medium_font(ui, 12.5f), c.foreground, record.net->name, false);
        const std::string button = fmt::format("{}  Highlight", ui::icon::kHighlighter);
        // The button's width plus one item spacing is what must still fit on the net row after
        // SameLine.
        const float needed = ImGui::CalcTextSize(button.c_str()).x + ImGui::GetStyle().FramePadding.x * 2 +
                             ImGui::GetStyle().ItemSpacing.x;
        ImGui::SameLine();
        if (ImGui::GetContentRegionAvail().x < needed) ImGui::NewLine(); // the row wraps
        // Only the net's index is reported; the selection card acts on it.
        if (ImGui::Button(button.c_str())) out.highlight_net = record.net->index;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Ctrl+click a feature to highlight its net");
    }
    if (!record.attributes.empty()) {
        space(6);
        // Attributes start collapsed whatever their number.
        if (section(ui, c, "Attributes", "feature-attributes", false))
            attribute_grid(ui, c, "feature-attribute-grid", record.attributes);
    }
    if (record.path) {
        space(6);
        // Without source text the section opens at first, since it then shows only the "path:line"
        // line.
        const bool no_text = !record.record_text || record.record_text->empty();
        if (section(ui, c, "ODB++ source", "feature-source", no_text)) {
            text_in(body_font(ui, 11.5f), c.muted_foreground, fmt::format("{}:{}", *record.path, record.line),
                    true);
            if (!no_text) {
                // Read-only: ImGui never writes through the pointer with this flag.
                std::string& text = const_cast<std::string&>(*record.record_text);
                ImFont* mono = ui.font(ui::Family::Monospace, ui::font_size(12.5f));
                ImGui::PushFont(mono);
                const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
                // The box fits the text's height plus frame padding and 2 points, capped at 240
                // with scrolling beyond: 100 points of text give a 106-point box when the padding
                // is 2, and 500 points give 240.
                const float natural = ts.y + ImGui::GetStyle().FramePadding.y * 2 + 2;
                const float height = natural > 240.0f ? 240.0f : natural;
                // The buffer size counts the terminating null of the std::string; a width of
                // -FLT_MIN fills the available width.
                ImGui::InputTextMultiline("##source", text.data(), text.size() + 1,
                                          {-FLT_MIN, std::max(height, std::min(natural, 64.0f))},
                                          ImGuiInputTextFlags_ReadOnly);
                ImGui::PopFont();
            }
        }
    }
    space(6);
    // Shown for every feature, after whatever sections were drawn.
    if (comment_button("Comment on this feature"))
        out.comment = feature_comment_request(record, ctx.compared);
}

void inspect_net(ui::UiCtx& ui, const InspectorContext& ctx, std::string_view name, std::uint64_t items,
                 InspectorResult&) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    if (begin_grid("net-grid")) {
        // The feature count is shown even without a design; the pins below need one.
        property_row(ui, c, "Features", fmt::format("{}", items));
        end_grid();
    }
    if (!ctx.design) return;
    const std::vector<std::string> pins = net_pin_texts(ctx.design->components, name);
    if (pins.empty()) return;
    space(6);
    // The section id carries the net name, so each net keeps its own open state while the title's
    // count changes.
    if (section(ui, c, fmt::format("Pins ({})", pins.size()), fmt::format("net-pins-{}", name),
                net_pins_open_at_first(pins.size())))
        text_in(body_font(ui, 12.0f), c.muted_foreground, net_pins_text(pins), true);
}

namespace {

void component_grid(ui::UiCtx& ui, const ui::ThemeColors& c, const design::PlacedComponent& comp,
                    bool several, Units units) {
    // A per-designator id keeps each component's table state apart.
    const std::string id = fmt::format("comp-{}", comp.designator);
    if (!begin_grid(id.c_str())) return;
    // The designator row appears only when several components are listed, so that each grid names
    // its component.
    if (several) property_row(ui, c, "Designator", comp.designator);
    property_row(ui, c, "Part", comp.part);
    property_row(ui, c, "Package", comp.package);
    property_row(ui, c, "Side", comp.bottom ? "Bottom" : "Top");
    // The Fitted row appears only for unpopulated components, with the reason in brackets.
    if (!comp.populated) property_row(ui, c, "Fitted", fmt::format("No ({})", comp.unpopulated_reason));
    property_row(ui, c, "Position", position_text(comp.x, comp.y, units));
    property_row(ui, c, "Rotation", rotation_text(comp.rotation, comp.mirror));
    end_grid();
}

// The pins in one or two (pin, net) column pairs; a net link reports its net when the design has it.
void component_pin_cells(ui::UiCtx& ui, const ui::ThemeColors& c, const design::Design& design,
                         const design::PlacedComponent& comp, InspectorResult& out) {
    const std::size_t n = comp.pins.size();
    const PinGrid g = pin_grid(n);
    // Each pair gets an equal share of the width less 50 points for the pin-name column, never
    // under 10 points, as the net text's wrap limit.
    const float width = std::max(ImGui::GetContentRegionAvail().x / float(g.pairs) - 50.0f, 10.0f);
    // Returns before anything is pushed, so nothing is left to pop.
    if (!begin_grid("pin-grid", int(g.pairs), {12, 3})) return;
    const ui::Rgba link = ui.style().hyperlink;
    for (std::size_t r = 0; r < g.rows; ++r) {
        ImGui::TableNextRow();
        for (std::size_t pair = 0; pair < g.pairs; ++pair) {
            const std::optional<std::size_t> i = g.pin_at(r, pair, n);
            ImGui::TableNextColumn();
            // A missing pin still takes both of its columns, so the next pair's cells stay in
            // their own columns.
            if (!i) {
                ImGui::TableNextColumn();
                continue;
            }
            const design::ComponentPin& pin = comp.pins[*i];
            // Pushing the pin's index keeps widgets apart when pins share a name or net.
            ImGui::PushID(int(*i));
            text_in(ImGui::GetFont(), c.muted_foreground, pin.name, false);
            ImGui::TableNextColumn();
            if (pin.net && !pin.net->empty()) {
                push_cell_wrap(width);
                text_in(body_font(ui, 12.5f), link, *pin.net, false);
                ImGui::PopTextWrapPos();
                if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                if (ImGui::IsItemClicked()) {
                    // A linear search for the first net name equal to the pin's net; when none
                    // matches, no highlight is reported.
                    const auto& names = design.net_tables.net_names;
                    if (auto it = std::find(names.begin(), names.end(), *pin.net); it != names.end())
                        out.highlight_net = std::uint32_t(it - names.begin());
                }
            } else {
                // An empty text keeps the net cell occupied for a pin without a net.
                ImGui::TextUnformatted("");
            }
            ImGui::PopID();
        }
    }
    end_grid();
}

} // namespace

void inspect_components(ui::UiCtx& ui, const InspectorContext& ctx, std::span<const std::uint64_t> indices,
                        InspectorResult& out) {
    // Nothing is drawn without a design, since the indices refer to its component list.
    if (!ctx.design) return;
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const auto& comps = ctx.design->components;
    const bool several = indices.size() > 1;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        // Indices past the component list are skipped without a message.
        if (indices[k] >= comps.size()) continue;
        const design::PlacedComponent& comp = comps[indices[k]];
        // Pushing the list position keeps widget ids apart when two entries share a designator.
        ImGui::PushID(int(k));
        component_grid(ui, c, comp, several, ctx.units);
        // With several components each gets only its grid and a separator; properties, pins and
        // the comment button are drawn for a single component only.
        if (several) {
            ImGui::Separator();
            ImGui::PopID();
            continue;
        }
        if (!comp.properties.empty()) {
            space(6);
            if (section(ui, c, "Properties", fmt::format("comp-properties-{}", comp.designator),
                        properties_open_at_first(comp.properties.size())))
                attribute_grid(ui, c, "comp-property-grid", comp.properties);
        }
        if (!comp.pins.empty()) {
            space(6);
            if (section(ui, c, fmt::format("Pins ({})", comp.pins.size()),
                        fmt::format("comp-pins-{}", comp.designator),
                        component_pins_open_at_first(comp.pins.size())))
                component_pin_cells(ui, c, *ctx.design, comp, out);
        }
        space(6);
        if (comment_button(fmt::format("Comment on {}", comp.designator)))
            out.comment = component_comment_request(comp);
        ImGui::PopID();
    }
}

} // namespace tarvek::app
