/*
 * Draws the update controls: the one-line panel for a found, downloading, installed or failed
 * update, the settings row with the version and the check button, and the settings block with the
 * daily check switch and the channel choice. update_panel and update_status_line poll the update
 * state first, then draw from the status it holds. draw_panel records which button was pressed and
 * applies it only after every widget is drawn, and it reports a restart request to its caller
 * instead of acting on it. Row lays items side by side and, in the settings row, wraps them. Links
 * open through a replaceable opener kept in one function-local static.
 */
#include "app/update_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "ui/theme.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"
#include "update/startup.h"

namespace tarvek::app {

using update::UpdateState;
using update::UpdateStatusKind;

namespace {

// Hover texts longer than this wrap.
constexpr float kHoverTextWidth = 360.0f;
// Width of the download bar in points; the row reserves the same width for it before it is drawn.
constexpr float kProgressWidth = 120.0f;

// Made on first use and empty until set_web_opener fills it; while it is empty, update_status_line
// falls back to update::open_web_address.
WebOpener& web_opener() {
    static WebOpener opener;
    return opener;
}

// Items side by side; in a wrapping row an item that no longer fits starts the next line.
class Row {
public:
    explicit Row(bool wrap) : wrap_(wrap) {}
    // Call before drawing an item `width` points wide.
    void place(float width) {
        // The first item stays where the cursor already is. Every later item goes on the same
        // line, and in a wrapping row it moves down when the space left is narrower than the item.
        if (first_) {
            first_ = false;
            return;
        }
        ImGui::SameLine();
        if (wrap_ && ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
    }

private:
    bool wrap_;
    bool first_ = true;
};

float text_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// Labels sit on the middle line of the buttons beside them.
void label(Row& row, std::string_view text) {
    row.place(text_width(text));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void colored(Row& row, std::string_view text, ui::Rgba color) {
    row.place(text_width(text));
    ImGui::AlignTextToFramePadding();
    ui::colored_label(text, nullptr, color);
}

bool button(ui::UiCtx& ui, Row& row, std::string text) {
    row.place(text_width(text) + ImGui::GetStyle().FramePadding.x * 2);
    ui::ButtonSpec b;
    b.text = std::move(text);
    return ui::add_button(ui, b).clicked;
}

void hover_text(std::string_view text) {
    if (text.empty() || !ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(kHoverTextWidth);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A ring with a turning gap, as high as a line of text; it keeps frames coming while shown.
void spinner(ui::UiCtx& ui, Row& row) {
    const float h = ImGui::GetFrameHeight();
    row.place(h);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy({h, h});
    // Half the text line less 1.5 points, so the 2-point stroke stays inside the frame-high box;
    // with a 16-point line, r = 6.5.
    const float r = ImGui::GetTextLineHeight() * 0.5f - 1.5f;
    const ImVec2 c{pos.x + h * 0.5f, pos.y + h * 0.5f};
    // One turn per second of input time: at 2.25 s, fmod gives 0.25, and × 2π puts the arc's start
    // a quarter turn round. The arc spans 1.5π, which leaves a quarter of the ring as the gap.
    const float start = float(std::fmod(ui.input_time(), 1.0)) * 2.0f * std::numbers::pi_v<float>;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, start, start + 1.5f * std::numbers::pi_v<float>, 24);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
    // With no input there would be no new frame, so a repaint is requested to keep the ring
    // turning.
    ui.request_repaint();
}

// A text in the link colour, underlined under the pointer; true when clicked.
bool link(ui::UiCtx& ui, std::string_view text) {
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The ID comes from the text, so links with different texts get separate buttons; each side is
    // at least 1 point because InvisibleButton needs a non-zero size.
    ImGui::PushID(text.data(), text.data() + text.size());
    const bool clicked = ImGui::InvisibleButton("##link", {std::max(size.x, 1.0f), std::max(size.y, 1.0f)});
    ImGui::PopID();
    const ImU32 col = ui::to_imgui(ui.style().hyperlink);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The text is drawn at the position taken before the button moved the cursor, so it covers the
    // button's area.
    dl->AddText(pos, col, text.data(), text.data() + text.size());
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dl->AddLine({pos.x, pos.y + size.y}, {pos.x + size.x, pos.y + size.y}, col, 1.0f);
    }
    return clicked;
}

// What a button of the panel asked for; applied once the panel is drawn, since the status it reads
// from changes with it.
enum class PanelAction : std::uint8_t { None, Install, Dismiss, Skip, Restart };

bool draw_panel(ui::UiCtx& ui, UpdateState& state, update::UpdatePrefs& prefs, Row& row) {
    const update::UpdateConfig& cfg = state.config;
    PanelAction action = PanelAction::None;
    // A button pressed later in the same pass overrides an earlier one.
    auto act = [&](bool pressed, PanelAction a) {
        if (pressed) action = a;
    };
    if (const auto* d = std::get_if<update::StatusDownloading>(&state.status)) {
        label(row, fmt::format("Downloading {} {}", cfg.name, update::version_text(d->version)));
        row.place(kProgressWidth);
        const std::string amount = download_amount_text(d->received, d->total);
        ImGui::ProgressBar(download_fraction(d->received, d->total), {kProgressWidth, 0}, amount.c_str());
    } else if (const auto* a = std::get_if<update::StatusAvailable>(&state.status)) {
        label(row, fmt::format("{} {} is available", cfg.name, update::version_text(a->offer.version)));
        hover_text(a->offer.notes);
        act(button(ui, row, "Install"), PanelAction::Install);
        // An offer below the minimum supported version offers only Install, with no way to
        // postpone or skip it.
        if (!a->offer.below_min_supported) {
            act(button(ui, row, "Later"), PanelAction::Dismiss);
            hover_text("Asks again next time");
            act(button(ui, row, "Skip this version"), PanelAction::Skip);
        }
    } else if (const auto* i = std::get_if<update::StatusInstalled>(&state.status)) {
        label(row, fmt::format("{} {} is installed", cfg.name, update::version_text(i->version)));
        act(button(ui, row, "Restart now"), PanelAction::Restart);
    } else if (const auto* f = std::get_if<update::StatusFailed>(&state.status)) {
        colored(row, f->error.text(), ui.style().error_fg);
        act(button(ui, row, "Close"), PanelAction::Dismiss);
    }
    // The status read above changes when an action is applied, so every action waits until the
    // branch has finished drawing from it.
    switch (action) {
    case PanelAction::Install:
        update::start_install(state);
        break;
    case PanelAction::Dismiss:
        update::dismiss_update(state);
        break;
    case PanelAction::Skip:
        update::skip_version(state, prefs.skipped);
        break;
    case PanelAction::None:
    case PanelAction::Restart:
        break;
    }
    // Restart is not carried out here; true goes back to the caller, which restarts.
    return action == PanelAction::Restart;
}

} // namespace

// Decimal megabytes with one place: 1,234,567 of 10,000,000 bytes reads "1.2 of 10.0 MB".
std::string download_amount_text(std::uint64_t received, std::uint64_t total) {
    return fmt::format("{:.1f} of {:.1f} MB", double(received) / 1e6, double(total) / 1e6);
}

float download_fraction(std::uint64_t received, std::uint64_t total) {
    // An unknown total of zero gives an empty bar rather than a division by zero, and received
    // above total is held at a full bar.
    if (total == 0) return 0.0f;
    return std::min(float(received) / float(total), 1.0f);
}

void set_web_opener(WebOpener opener) {
    web_opener() = std::move(opener);
}

bool update_panel(ui::UiCtx& ui, UpdateState& state, update::UpdatePrefs& prefs) {
    // Polling before drawing makes the panel show the status as of this frame.
    update::poll_update(state, prefs);
    Row row(false);
    return draw_panel(ui, state, prefs, row);
}

void check_updates_row(ui::UiCtx& ui, UpdateState& state, update::UpdatePrefs& prefs, bool& restart) {
    Row row(true);
    label(row, fmt::format("Version {}", state.config.version));
    // Without updates set up, the row shows only the version.
    if (!update::updates_set_up(state.config)) return;
    switch (update::status_kind(state.status)) {
    case UpdateStatusKind::Idle:
    case UpdateStatusKind::Failed:
        if (button(ui, row, "Check for updates")) update::start_check(state, prefs, true);
        break;
    case UpdateStatusKind::Checking:
        spinner(ui, row);
        label(row, "Checking for updates");
        break;
    case UpdateStatusKind::UpToDate:
        label(row, "· This is the latest version.");
        break;
    case UpdateStatusKind::Available:
    case UpdateStatusKind::Downloading:
    case UpdateStatusKind::Installed:
        // These statuses use the panel's buttons in this wrapping row, and a restart request is
        // passed out through `restart`.
        restart = draw_panel(ui, state, prefs, row);
        break;
    }
}

bool update_status_line(ui::UiCtx& ui, UpdateState& state, update::UpdatePrefs& prefs) {
    update::poll_update(state, prefs);
    bool restart = false;
    check_updates_row(ui, state, prefs, restart);
    // The error text goes on its own line under the row, wrapped at the window's edge (wrap
    // position 0).
    if (const auto* f = std::get_if<update::StatusFailed>(&state.status)) {
        ImGui::PushTextWrapPos(0.0f);
        ui::colored_label(f->error.text(), nullptr, ui.style().error_fg);
        ImGui::PopTextWrapPos();
    } else if (const auto* a = std::get_if<update::StatusAvailable>(&state.status)) {
        if (!a->offer.notes.empty()) {
            ImGui::PushTextWrapPos(0.0f);
            ui::colored_label(a->offer.notes, nullptr, ui::theme_colors(ui).muted_foreground);
            ImGui::PopTextWrapPos();
        }
        if (a->offer.notes_url) {
            // The address is copied before the link is drawn, so opening it does not rely on the
            // offer.
            const std::string url = *a->offer.notes_url;
            // The ID is taken before link() pushes its own ID, keyed on the same text. It stores
            // the reason an open failed across frames until a later click succeeds.
            const ImGuiID id = ImGui::GetID("What is new");
            if (link(ui, "What is new")) {
                const WebOpener& open = web_opener();
                auto opened = open ? open(url) : update::open_web_address(url);
                // Why nothing opened shows under the pointer that clicked.
                if (opened)
                    ui.remove(id);
                else
                    ui.insert(id, opened.error());
            }
            // The stored reason shows as hover text over the link, which is the last item drawn.
            if (const std::string* why = ui.get<std::string>(id)) hover_text(*why);
        }
    }
    return restart;
}

bool channel_choice(ui::UiCtx&, update::Channel& channel) {
    Row row(false);
    label(row, "Channel");
    bool changed = false;
    auto option = [&](const char* text, update::Channel value, std::string_view hint) {
        row.place(text_width(text));
        // A click counts as a change only when it picks the other channel, so clicking the chosen
        // one returns false.
        if (ImGui::Selectable(text, channel == value, 0, ImGui::CalcTextSize(text)) && channel != value) {
            channel = value;
            changed = true;
        }
        hover_text(hint);
    };
    option("Stable", update::Channel::Stable, "");
    option("Beta", update::Channel::Beta, "Early releases, for testing");
    return changed;
}

std::string updates_not_set_up_text(const update::UpdateConfig& config) {
    return fmt::format("Version {}. Updates are not set up in this build.", config.version);
}

bool updates_settings(ui::UiCtx& ui, UpdateState& state, update::UpdatePrefs& prefs) {
    if (!update::updates_set_up(state.config)) {
        const std::string text = updates_not_set_up_text(state.config);
        ImGui::TextUnformatted(text.c_str());
        return false;
    }
    // The switch and the channel choice change prefs in place, so channel_choice's result is not
    // needed here.
    ui::toggle_setting(ui, "Look for updates when the program starts (once a day)", "", prefs.auto_check);
    channel_choice(ui, prefs.channel);
    return update_status_line(ui, state, prefs);
}

} // namespace tarvek::app
