// The preferences window: the groups on the left, the chosen group's sections (or the search results)
// on the right. Every control edits the preferences at once; the save hook writes them back.

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "app/dialogs/preferences.h"

#include "app/dialogs/widgets.h"
#include "app/panels/layer_list.h"
#include "app/update_window.h"
#include "base/text.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/retro/retro.h"
#include "ui/text_field.h"
#include "ui/text_match.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace tarvek::app {

namespace {

// Draws the settings window one frame at a time. On the left is a list of groups; on the right is
// a scrolled child window. The child shows every section of the chosen group or, while the search
// field holds text, each matching section under a "group › section" heading. The SettingsSearch
// state is moved out of the caller at the start and moved back at the end. Each section is drawn
// by preferences_section, which picks its controls by the section id and writes straight into the
// Prefs and, when a design is open, into its view. Only the updates branch can return true, and
// the window ORs that into `restart`.
constexpr float kBodyHeight = 460.0f;

// Section headings are set in 13.5-point semibold in the theme's foreground colour, both when
// browsing and in search results.
void heading(ui::UiCtx& ui, std::string_view text) {
    ui::colored_label(text, ui::semibold_font(ui, 13.5f), ui::theme_colors(ui).foreground);
}

} // namespace

void preferences_window(ui::UiCtx& ui, SettingsSearch& settings_search, const PreferencesTarget& target,
                        bool& close, bool& restart) {
    // The window's state lives in the App between frames; it is taken out while drawn.
    SettingsSearch search = std::move(settings_search);
    const auto groups = ui::settings_index();
    // With no groups nothing is drawn. Otherwise a stored group index past the end is clamped to
    // the last group: index 7 with 5 groups becomes 4.
    if (groups.empty()) return;
    search.group = std::min(search.group, groups.size() - 1);
    const ui::ThemeColors& c = ui::theme_colors(ui);

    if (dialog_title(ui, fmt::format("{}  Settings", ui::icon::kSettings))) close = true;
    ui::muted_text(ui, "Remembered on this computer.");
    ImGui::SameLine();
    const float field_w = 220.0f;
    // This right-aligns the 220-point field on the same line: the cursor moves by the space left
    // minus the field width. std::max keeps it from moving left when less than 220 points remain.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(),
                                  ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - field_w));
    const ui::TextFieldResponse field = ui::text_field(
        ui, "settings-search", search.text, fmt::format("{}  Search settings", ui::icon::kSearch), field_w);
    // Escape clears the query only while the field has focus. The `false` turns off key repeat, so
    // holding the key clears once.
    if (field.focused && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) search.text.clear();
    ImGui::Dummy({0, 8});

    // Trimming makes a query of only spaces count as no search, so the chosen group stays shown.
    const std::string query(trim_unicode(search.text));
    const bool searching = !query.empty();
    // Each match pairs a pointer into `groups` with one of its entries. The group list below
    // counts matches by comparing these addresses, which only works because both come from the
    // same `groups` vector.
    const auto matches = searching
                             ? ui::section_matches(query, groups)
                             : std::vector<std::pair<const ui::SettingsSection*, const ui::SettingsEntry*>>{};

    // The group list.
    ImGui::BeginGroup();
    ImGui::Dummy({168, 0});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Counts this group's matches by scanning the whole match list once per group.
        const auto count = std::uint64_t(std::count_if(matches.begin(), matches.end(),
                                                       [&](const auto& m) { return m.first == &groups[g]; }));
        // The first flag is true for the chosen group outside a search, and the second for a group
        // in which a search finds nothing. The count is passed only while searching.
        const ui::Response r = ui::nav_item(ui, groups[g].title, groups[g].icon,
                                            !searching && g == search.group, searching && count == 0,
                                            searching ? std::optional<std::uint64_t>(count) : std::nullopt);
        // Clicking a group also clears the query, so the next frame leaves the results and shows
        // that group.
        if (r.clicked) {
            search.group = g;
            search.text.clear();
        }
    }
    const float list_bottom = ImGui::GetCursorPosY();
    // This pads the list column to the body height. With the cursor at 300 and the content start
    // at 8, a 168-point spacer is added; a list already taller gets none.
    if (list_bottom < kBodyHeight)
        ImGui::Dummy({0, kBodyHeight - list_bottom + ImGui::GetCursorStartPos().y});
    ImGui::EndGroup();
    // With no spacing, the rule sits directly against the group column.
    ImGui::SameLine(0, 0);
    // The rule between the list and the sections.
    const ImVec2 rule = ImGui::GetCursorScreenPos();
    ImGui::Dummy({1, kBodyHeight});
    // The line is drawn half a point into the point-wide space reserved by the dummy before it,
    // along the full body height.
    ImGui::GetWindowDrawList()->AddLine({rule.x + 0.5f, rule.y}, {rule.x + 0.5f, rule.y + kBodyHeight},
                                        ui::to_imgui(c.border), 1.0f);
    ImGui::SameLine(0, 8);

    // The sections, each group (and the search) with a scroll position of its own.
    const std::string scroll_id = fmt::format("sections-{}-{}", search.group, searching ? 1 : 0);
    ImGui::BeginChild(scroll_id.c_str(), {0, kBodyHeight}, false);
    if (searching && matches.empty()) {
        ImGui::Dummy({0, 16});
        // The query shown is the trimmed one, between typographic quotes.
        ui::colored_label(fmt::format("No settings match \u201C{}\u201D.", query), nullptr,
                          c.muted_foreground);
    } else if (searching) {
        for (const auto& [group, section] : matches) {
            heading(ui, fmt::format("{} \u203A {}", group->title, section->title));
            ImGui::Dummy({0, 4});
            // Scoping the controls by section id keeps controls with equal labels in different
            // sections apart in the ID stack. The same applies to hidden labels such as "##width".
            ImGui::PushID(section->id.data(), section->id.data() + section->id.size());
            // The call comes before `|| restart`, so every section is still drawn after one has
            // asked for a restart. With the operands the other way round, short-circuiting would
            // skip the rest.
            restart = preferences_section(ui, section->id, target) || restart;
            ImGui::PopID();
            ImGui::Dummy({0, 16});
        }
    } else {
        // When not searching, this lists the chosen group's entries in their stored order.
        for (const ui::SettingsEntry& section : groups[search.group].entries) {
            heading(ui, section.title);
            ImGui::Dummy({0, 4});
            ImGui::PushID(section.id.data(), section.id.data() + section.id.size());
            restart = preferences_section(ui, section.id, target) || restart;
            ImGui::PopID();
            ImGui::Dummy({0, 16});
        }
    }
    ImGui::EndChild();
    ImGui::Dummy({0, 8});
    if (ui::close_footer(ui)) close = true;
    // This hands the state back, including a group picked or a query cleared in this frame.
    settings_search = std::move(search);
}

// Picks the controls to draw from the section id. An unknown id draws nothing and returns false.
bool preferences_section(ui::UiCtx& ui, std::string_view id, const PreferencesTarget& target) {
    Prefs& prefs = target.prefs;
    engine::OpenDesign* open_design = target.open_design;
    if (id == "theme") {
        if (ui::theme_chooser(ui, prefs.theme)) {
            // Either look change re-applies both the retro flag and the theme choice, in this
            // order, exactly as the retro branch below does.
            ui::retro::set_retro(ui, prefs.retro);
            ui::set_theme_choice(ui, prefs.theme);
        }
    } else if (id == "retro") {
        if (ui::toggle_setting(ui, "Use the retro look",
                               "Bevelled grey buttons, a pixel font and 16-colour icons, light or dark",
                               prefs.retro)) {
            ui::retro::set_retro(ui, prefs.retro);
            ui::set_theme_choice(ui, prefs.theme);
        }
    } else if (id == "layer-colours") {
        // Each choice is a label, a palette and its description. The static table is built once
        // and reused every frame.
        static const ui::SegmentChoice<Palette> kPalettes[] = {
            {"Soft", Palette::Soft, "Soft colours on a green substrate"},
            {"Classic", Palette::Classic, "Saturated CAD colours on black"},
        };
        const bool changed = ui::segmented<Palette>(ui, prefs.palette, kPalettes, false);
        // Restoring colours needs a design, so the button is disabled without one. The palette
        // choice still changes the preference.
        ImGui::BeginDisabled(!open_design);
        const bool restore =
            ui::add_button(ui, plain_button(fmt::format("{}  Restore default colours", ui::icon::kRotateCcw)))
                .clicked;
        ImGui::EndDisabled();
        // Both a palette change and the restore button recolour the layers, but only when a design
        // is open.
        if ((changed || restore) && open_design) {
            // Every layer takes the scheme's colour, also one picked by hand; visibility stays.
            const std::vector<Rgba> colours =
                engine::default_layer_colours(prefs.palette, open_design->design.layer_styles);
            // The loop is bounded by both lengths, so if the two differ the extra layer displays
            // keep their colours.
            for (std::size_t i = 0; i < colours.size() && i < target.view.layer_displays.size(); ++i)
                target.view.layer_displays[i].color = colours[i];
        }
        ui::hint_label(ui, "The colours of the open design's layers; changing the scheme sets them all.");
    } else if (id == "negative") {
        ui::hint_label(ui, "Layers whose matrix polarity is negative, such as planes.");
        // The radio buttons edit a local copy. The preference and the design change only when the
        // choice differs from the stored value.
        bool value = prefs.negative_as_written;
        if (ImGui::RadioButton("Copper plane with clearances (as produced)", !value)) value = false;
        if (ImGui::RadioButton("Features as written", value)) value = true;
        if (value != prefs.negative_as_written) {
            prefs.negative_as_written = value;
            // The view is marked for redrawing only when the design reports that the setting
            // changed.
            if (open_design && open_design->set_negative_as_written(value)) target.view.layers_dirty = true;
        }
        ui::hint_label(ui, "Only the drawing changes; checks and measurements always use the plane.");
    } else if (id == "net-names") {
        ui::toggle_setting(ui, "Hide names of single-pin nets",
                           "Such as unconnected pads; the names shown on the board with 1.",
                           prefs.hide_single_pin_nets);
    } else if (id == "picture-size") {
        auto drag = [](const char* label, std::uint32_t& v) {
            // The stored value is first capped at 100000 so it fits in an int, then clamped to
            // 200…8192. A stored 0 shows as 200 and 50000 as 8192. Because `v` is written back
            // every frame, an out-of-range preference is corrected as soon as this section is
            // drawn.
            int x = std::clamp(int(std::min<std::uint32_t>(v, 100000)), 200, 8192);
            ImGui::SetNextItemWidth(90);
            // The 0.25 drag speed moves the value one pixel for every four points of mouse
            // movement.
            ImGui::DragInt(label, &x, 0.25f, 200, 8192, "%d px", ImGuiSliderFlags_AlwaysClamp);
            v = std::uint32_t(std::clamp(x, 200, 8192));
        };
        drag("##width", prefs.picture.width);
        ImGui::SameLine();
        ImGui::TextUnformatted("\u00D7");
        ImGui::SameLine();
        drag("##height", prefs.picture.height);
        ImGui::SameLine();
        // This preset sets both width and height at once.
        if (ui::add_button(ui, plain_button("1600 \u00D7 1200")).clicked) prefs.picture = {1600, 1200};
        ui::hint_label(ui,
                       "Copy as a picture \u203A Standard size: what the view shows, at this size, whatever "
                       "the size of the window. The view is not refitted, so highlights and zoom stay.");
    } else if (id == "watermark") {
        ui::toggle_setting(ui, "Tarvek++ logo in the lower-right corner",
                           "On pictures copied with Ctrl+C or Copy as a picture.", prefs.copy_logo);
    } else if (id == "author") {
        // Stored as typed: the Author dialog trims, this field does not.
        ui::text_field(ui, "author", prefs.author, "Name", 260);
        ui::hint_label(ui, "Shown with your comments.");
    } else if (id == "updates") {
        // The updates section's answer is the only return value of this function that can be true.
        return updates_settings(ui, target.update_state, prefs.updates);
    }
    return false;
}

} // namespace tarvek::app
