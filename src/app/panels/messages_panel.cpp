// The reader-messages panel's content: a header with the count, then one grid row per message (level
// badge, sentence, file and line), errors and warnings before notes. Nothing in it is clickable.

#include "app/panels/messages_panel.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/plural.h"
#include "ui/fonts.h"
#include "ui/widgets.h"

namespace tarvek::app {

// Two passes keep list order within each class. Levels [Note, Error, Note, Warning] give [1, 3, 0,
// 2].
std::vector<std::uint32_t> order_messages(const odb::Diagnostics& list) {
    std::vector<std::uint32_t> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].level != odb::DiagnosticLevel::Note) out.push_back(std::uint32_t(i));
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].level == odb::DiagnosticLevel::Note) out.push_back(std::uint32_t(i));
    return out;
}

namespace {

struct LevelLook {
    std::string_view text;
    ui::Rgba text_color, tint;
};

LevelLook level_look(odb::DiagnosticLevel level, const ui::ThemeColors& c) {
    // Any level other than Warning or Error, notes included, shows as "Info" in the muted colour.
    ui::Rgba base = c.muted_foreground;
    std::string_view text = "Info";
    if (level == odb::DiagnosticLevel::Warning) base = ui::rgb(0xF59E0B), text = "Warning";
    if (level == odb::DiagnosticLevel::Error) base = c.destructive, text = "Error";
    // On dark themes the text is the base colour lightened 45% toward white; on light themes it is
    // darkened 30% toward black. Either way it stands out against the faint tint.
    const ui::Rgba ink = c.dark ? ui::lerp_color(base, ui::rgb(0xFFFFFF), 0.45f)
                                : ui::lerp_color(base, ui::rgb(0x000000), 0.3f);
    // The base colour at alpha 38, premultiplied.
    auto mul = [](std::uint8_t v) { return std::uint8_t((unsigned(v) * 38 + 127) / 255); };
    return {text, ink, {mul(base.r), mul(base.g), mul(base.b), 38}};
}

// The three cells of one message; ends the grid row.
void message_row(ui::UiCtx& ui, const odb::Diagnostic& d, const ui::ThemeColors& c) {
    const LevelLook look = level_look(d.level, c);
    // Each row is at least a text line plus 6 points high, so the badge fits.
    ImGui::TableNextRow(ImGuiTableRowFlags_None, ImGui::GetTextLineHeight() + 6.0f);
    ImGui::TableNextColumn();
    ui::badge(ui, look.text, look.text_color, look.tint);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(d.message.data(), d.message.data() + d.message.size());
    ImGui::TableNextColumn();
    char buf[512];
    std::string_view where = d.file;
    if (d.line) {
        // format_to_n stops at 512 characters but reports the full length, which is why the size
        // is clamped. A message without a line number shows only the file.
        const auto r = fmt::format_to_n(buf, sizeof buf, "{}, line {}", d.file, *d.line);
        where = std::string_view(buf, std::min<std::size_t>(r.size, sizeof buf));
    }
    ui::colored_label(where, nullptr, c.muted_foreground);
    // The message code stays out of the row and appears only on hover.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Message code: %.*s", int(d.id.size()), d.id.data());
}

} // namespace

void messages_panel_header(ui::UiCtx& ui, const odb::Diagnostics* list) {
    ui::colored_label("Messages", ui::semibold_font(ui, 13.5f), ui::theme_colors(ui).foreground);
    if (!list) return;
    ImGui::SameLine();
    char buf[96];
    const std::size_t n = list->size();
    // Written into a fixed buffer. The reported size is clamped because format_to_n returns the
    // untruncated length.
    const auto r = fmt::format_to_n(buf, sizeof buf, "{} {} from reading the design files", n,
                                    count_noun(n, "message", "messages"));
    ui::muted_text(ui, std::string_view(buf, std::min<std::size_t>(r.size, sizeof buf)));
}

void reader_messages_panel(ui::UiCtx& ui, const odb::Diagnostics* shown, std::uint64_t generation,
                           MessagesPanelState& s) {
    messages_panel_header(ui, shown);
    ImGui::Dummy({0, 4});
    if (!shown) return;
    const odb::Diagnostics& list = *shown;
    // The order is rebuilt only when the installed design changes.
    if (s.generation != generation) {
        s.order = order_messages(list);
        s.generation = generation;
    }
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ImGui::BeginChild("##messages", {0, 0}, false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {8, 2});
    if (ImGui::BeginTable("tarvek-messages-grid", 3,
                          ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX)) {
        ImGuiListClipper clipper;
        // Only the rows in view are laid out. The count is capped to fit the clipper's int.
        clipper.Begin(int(std::min<std::size_t>(s.order.size(), INT32_MAX)));
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                if (std::size_t(i) < s.order.size() && s.order[std::size_t(i)] < list.size())
                    message_row(ui, list[s.order[std::size_t(i)]], c);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

} // namespace tarvek::app
