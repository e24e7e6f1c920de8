/*
 * Carries a "copy as a picture" request from the copy menu through to finished pixels. Choosing a
 * tile puts the state in Chosen with `armed` set, and `queue_picture` skips the first scene
 * offered to it, then moves to Pending. `render_picture` starts the GPU render (InFlight) on a
 * later frame and polls on the frames after it until the read-back callback fills the shared
 * ReadbackCell. It then turns the padded GPU rows into a tight, top-down RGBA Picture.
 * PictureScene holds deep copies of draw lists and their paint entries, so a scene outlives the
 * frame it was captured in.
 */
#include "app/picture/picture_copy.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/board_view/overlay.h"
#include "app/board_view/painter.h"
#include "ui/fonts.h"
#include "ui/widgets.h"

namespace tarvek::app {

// [SECTION] Scene

void PictureScene::ListDeleter::operator()(ImDrawList* list) const {
    // IM_DELETE pairs with the IM_NEW in `copy_output`, so each list is freed by ImGui's
    // allocator.
    IM_DELETE(list);
}

namespace {

// The draw list's output as ImDrawList::CloneOutput copies it, but without handing memcpy the null
// pointer of an empty buffer (a list of only a paint callback has no indices).
ImDrawList* copy_output(const ImDrawList& list) {
    // The copy shares the source list's `_Data` pointer; only the command, index and vertex
    // buffers and the flags are copied.
    ImDrawList* copy = IM_NEW(ImDrawList)(list._Data);
    const auto copy_buffer = [](auto& to, const auto& from) {
        if (!from.empty()) to = from;
    };
    copy_buffer(copy->CmdBuffer, list.CmdBuffer);
    copy_buffer(copy->IdxBuffer, list.IdxBuffer);
    copy_buffer(copy->VtxBuffer, list.VtxBuffer);
    copy->Flags = list.Flags;
    return copy;
}

} // namespace

// Every vertex and clip rectangle is shifted by `offset`, so a list captured in window coordinates
// lands at its place in the scene.
void PictureScene::add_list(const ImDrawList& list, ImVec2 offset) {
    std::unique_ptr<ImDrawList, ListDeleter> copy(copy_output(list));
    for (ImDrawVert& v : copy->VtxBuffer) {
        v.pos.x += offset.x;
        v.pos.y += offset.y;
    }
    for (ImDrawCmd& cmd : copy->CmdBuffer) {
        cmd.ClipRect.x += offset.x, cmd.ClipRect.z += offset.x;
        cmd.ClipRect.y += offset.y, cmd.ClipRect.w += offset.y;
        // Only commands whose callback is the paint marker and which carry data get their entry
        // cloned; other callbacks are left as they are.
        if (cmd.UserCallback == &ui::UiCtx::paint_callback_marker && cmd.UserCallbackData) {
            // The window's entries live for a frame or two; the scene keeps its own.
            auto entry = std::make_unique<ui::UiCtx::PaintEntry>(
                *static_cast<const ui::UiCtx::PaintEntry*>(cmd.UserCallbackData));
            entry->min.x += offset.x, entry->max.x += offset.x;
            entry->min.y += offset.y, entry->max.y += offset.y;
            // The command is repointed to the scene's own copy, which `entries` owns for as long
            // as the scene lives.
            cmd.UserCallbackData = entry.get();
            entries.push_back(std::move(entry));
        }
    }
    lists.push_back(std::move(copy));
}

// [SECTION] Copy menu

namespace {

// Tile size in points; the icon and label positions below are fixed offsets inside it.
constexpr float kTileWidth = 84.0f, kTileHeight = 64.0f;

// The monitor icon of a tile around (cx, cy), with corner marks for the standard size.
void draw_tile_icon(ui::UiCtx& ui, ImDrawList* dl, float cx, float cy, PictureTarget t, ui::Rgba ink) {
    const ImU32 col = ui::to_imgui(ink);
    // The screen outline spans cx−15..cx+15 by cy−13..cy+7. Print-ready tiles draw it dashed
    // instead of solid, and the stand is drawn below it.
    if (t.print_ready) {
        ImGuiPainter painter(ui, dl);
        dashed_rect(painter, {cx - 15, cy - 13, cx + 15, cy + 7}, 1.5f, ink, 2.5f, 2.5f);
    } else {
        dl->AddRect({cx - 15, cy - 13}, {cx + 15, cy + 7}, col, 2.0f, 0, 1.5f);
    }
    dl->AddLine({cx, cy + 7}, {cx, cy + 13}, col, 1.5f);
    dl->AddLine({cx - 6, cy + 13}, {cx + 6, cy + 13}, col, 1.5f);
    if (!t.standard_size) return;
    const float x0 = cx - 19, y0 = cy - 17, x1 = cx + 19, y1 = cy + 17;
    // Each quadruple is a corner of a 38 × 34 box plus the directions pointing inward; the two
    // strokes from each corner are 4 units long.
    for (const auto& [x, y, dx, dy] :
         {std::array<float, 4>{x0, y0, 1, 1}, {x1, y0, -1, 1}, {x0, y1, 1, -1}, {x1, y1, -1, -1}}) {
        dl->AddLine({x, y}, {x + 4 * dx, y}, col, 1.2f);
        dl->AddLine({x, y}, {x, y + 4 * dy}, col, 1.2f);
    }
}

// One tile; true when clicked with the primary button.
bool copy_picture_tile(ui::UiCtx& ui, const CopyMenuArgs& args, PictureTarget t, const ui::ThemeColors& c) {
    const std::string label = copy_tile_label(t);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // The ID comes from the label, so all four tiles get distinct IDs: "Screen", "Print", "Screen
    // (st)" and "Print (st)".
    ImGui::PushID(label.c_str());
    const bool clicked = ImGui::InvisibleButton("tile", {kTileWidth, kTileHeight});
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) dl->AddRectFilled(p0, {p0.x + kTileWidth, p0.y + kTileHeight}, ui::to_imgui(c.accent), 6.0f);
    const float cx = p0.x + kTileWidth / 2, cy = p0.y + 22;
    draw_tile_icon(ui, dl, cx, cy, t, c.foreground);
    const float size = ui::font_size(11.5f);
    ImFont* font = ui.font(ui::Family::Proportional, size);
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label.c_str());
    // The label is centred horizontally with its middle 9 points above the tile's bottom, rounded
    // to whole pixels so the text stays sharp.
    dl->AddText(font, size, {std::round(cx - ts.x / 2), std::round(p0.y + kTileHeight - 9 - ts.y / 2)},
                ui::to_imgui(c.foreground), label.c_str());
    if (hovered) {
        const std::string hover = copy_tile_hover(args, t);
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(hover.c_str());
        ImGui::EndTooltip();
    }
    return clicked;
}

// One section: its hint and a row of two tiles; the clicked tile's target.
std::optional<PictureTarget> copy_picture_ui(ui::UiCtx& ui, const CopyMenuArgs& args, std::uint8_t standard,
                                             std::string_view hint, const ui::ThemeColors& c) {
    ui::muted_label_sized(ui, hint, 11.5f);
    std::optional<PictureTarget> chosen;
    // The first tile is the screen target and the second the print-ready one. If more than one
    // tile reports a click, the later one wins.
    for (std::uint8_t print = 0; print < 2; ++print) {
        if (print) ImGui::SameLine();
        const PictureTarget t{print, standard};
        if (copy_picture_tile(ui, args, t, c)) chosen = t;
    }
    return chosen;
}

// Half-open: a point on the right or bottom edge counts as outside.
bool inside(const ImRect& r, ImVec2 p) {
    return p.x >= r.Min.x && p.x < r.Max.x && p.y >= r.Min.y && p.y < r.Max.y;
}

} // namespace

// For example, a print-ready standard-size target gives "Print (st)".
std::string copy_tile_label(PictureTarget t) {
    return std::string(t.print_ready ? "Print" : "Screen") + (t.standard_size ? " (st)" : "");
}

// For example, view "Top", print-ready, standard 1920 × 1080 gives "Copy Top, on a transparent
// background for white paper at 1920 × 1080 px".
std::string copy_tile_hover(const CopyMenuArgs& args, PictureTarget t) {
    return fmt::format(
        "Copy {}{}{}", args.view_label, t.print_ready ? ", on a transparent background for white paper" : "",
        t.standard_size ? fmt::format(" at {} × {} px", args.standard_width, args.standard_height)
                        : std::string(", as large as on screen"));
}

// Nothing is drawn unless `state.menu` holds a position; the window is placed there each frame.
void copy_menu(PictureCopy& state, ui::UiCtx& ui, const CopyMenuArgs& args) {
    if (!state.menu) return;
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ImGui::SetNextWindowPos({state.menu->x, state.menu->y});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    std::optional<PictureTarget> chosen;
    ImRect rect;
    // `End` is called whether or not `Begin` returned true, as ImGui requires.
    if (ImGui::Begin("copy-menu", nullptr, flags)) {
        // Above every other window, on the frame it opens too (it is measured in a hidden first frame).
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        // Requesting a repaint means the frame after the hidden measuring frame is drawn without
        // waiting for input.
        if (ImGui::IsWindowAppearing()) ui.request_repaint();
        {
            ui::FrameScope frame(ui::popup_frame(c));
            ui::colored_label("Copy as a picture", ui::semibold_font(ui, 13.0f), c.foreground);
            ImGui::Dummy({0, 4});
            if (auto t = copy_picture_ui(ui, args, 0, "As on screen", c)) chosen = t;
            ImGui::Separator();
            const std::string hint =
                fmt::format("Standard size {} × {} px", args.standard_width, args.standard_height);
            if (auto t = copy_picture_ui(ui, args, 1, hint, c)) chosen = t;
        }
        // If `Begin` returned false, `rect` stays empty, so any press closes the menu.
        rect = ImGui::GetCurrentWindow()->Rect();
    }
    ImGui::End();
    ImGui::PopStyleVar(2);

    // A chosen tile returns before the outside-press check; `choose_picture` closes the menu
    // itself.
    if (chosen) {
        choose_picture(state, ui, *chosen);
        return;
    }
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // Only the frame's first button press decides, tested at the current pointer position. A press
    // with the pointer outside the menu, or with no valid pointer, closes it.
    for (const ui::InputEvent& e : ui.input().events) {
        if (e.kind == ui::InputEvent::Kind::MouseButton && e.down) {
            if (!ImGui::IsMousePosValid(&pointer) || !inside(rect, pointer)) state.menu.reset();
            break;
        }
    }
    // Escape closes the menu whether or not a press came first.
    for (const ui::InputEvent& e : ui.input().events)
        if (e.kind == ui::InputEvent::Kind::Key && e.down && e.key == ui::Key::Escape) state.menu.reset();
}

// Setting `armed` to true makes `queue_picture` discard the scene of this frame.
void choose_picture(PictureCopy& state, ui::UiCtx& ui, PictureTarget target) {
    state.menu.reset();
    state.state = picture_state::Chosen{target, true};
    ui.request_repaint();
}

// [SECTION] Hand-over, render and read-back

void queue_picture(PictureCopy& state, ui::UiCtx& ui, std::optional<PictureRequest> request) {
    // Calls in any state other than Chosen are ignored.
    auto* chosen = std::get_if<picture_state::Chosen>(&state.state);
    if (!chosen) return;
    // With no request there is nothing to copy, so the state returns to idle.
    if (!request) {
        state.state = picture_state::Idle{};
    } else if (chosen->armed) {
        chosen->armed = false; // the scene of the frame of the click is never used
    } else {
        state.state = picture_state::Pending{std::move(*request)};
    }
    ui.request_repaint();
}

// A readable name for the error message; a value outside the enum gives "unknown".
std::string_view colour_format_name(ColourFormat format) {
    switch (format) {
    case ColourFormat::Rgba8Unorm:
        return "Rgba8Unorm";
    case ColourFormat::Bgra8Unorm:
        return "Bgra8Unorm";
    case ColourFormat::Rgba8UnormSrgb:
        return "Rgba8UnormSrgb";
    case ColourFormat::Bgra8UnormSrgb:
        return "Bgra8UnormSrgb";
    case ColourFormat::Rgb10a2Unorm:
        return "Rgb10a2Unorm";
    }
    return "unknown";
}

namespace {

// A cap on each side that applies even when the GPU allows more.
constexpr std::uint32_t kMaxPictureSide = 8192;
// Each row's byte pitch is rounded up to a multiple of this.
constexpr std::uint32_t kRowAlignment = 256;

PictureResult start_render(PictureCopy& state, ui::UiCtx& ui, PictureGpu* gpu, PictureRequest request) {
    if (!gpu)
        return PictureFailed{"Copying as a picture needs the graphics card, which this window does not use"};
    // BGRA is accepted by setting `swap` so `picture_rows` exchanges red and blue; sRGB and 10-bit
    // formats are refused.
    std::uint8_t swap = 0;
    switch (gpu->target_format()) {
    case ColourFormat::Rgba8Unorm:
        break;
    case ColourFormat::Bgra8Unorm:
        swap = 1;
        break;
    default:
        return PictureFailed{
            fmt::format("Copying as a picture does not work with this display's colour format ({})",
                        colour_format_name(gpu->target_format()))};
    }
    // For example, a GPU limit of 16384 is held to 8192, and a 9000 px side is refused with that
    // number in the message.
    const std::uint32_t largest = std::min(gpu->max_texture_side(), kMaxPictureSide);
    if (request.width > largest || request.height > largest)
        return PictureFailed{fmt::format(
            "The picture is too large ({} × {} px): make it at most {} px on each side in Settings",
            request.width, request.height, largest)};
    // For example, width 1000 is 4000 bytes, rounded up to 4096; width 64 is exactly 256. With
    // sides at most 8192, `width * 4` fits easily in 32 bits.
    const std::uint32_t padded = (request.width * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    auto cell = std::make_shared<ReadbackCell>();
    // The callback holds the cell through a shared pointer, so the cell outlives a dropped state.
    // `ui` is captured by reference and must outlive the callback.
    auto buffer =
        gpu->render(ui, request, padded, [cell, &ui](bool mapped) { on_readback_mapped(cell, ui, mapped); });
    if (!buffer) return PictureFailed{"The graphics card did not hand the picture back; try again"};
    // Everything `collect` needs travels in InFlight: the read-back, the cell, the sizes, the row
    // pitch and the swap and flip flags.
    state.state = picture_state::InFlight{std::move(request.message),
                                          std::move(buffer),
                                          std::move(cell),
                                          request.width,
                                          request.height,
                                          padded,
                                          swap,
                                          std::uint8_t(gpu->rows_bottom_up() ? 1 : 0),
                                          request.background};
    // An empty result means the copy has started but no outcome is ready yet.
    return std::monostate{};
}

PictureResult collect(PictureCopy& state, PictureGpu* gpu, picture_state::InFlight flight) {
    // Polling first lets a fence that finished answer within this same call.
    if (gpu) gpu->poll();
    std::optional<bool> mapped;
    {
        // Read under the same mutex that `on_readback_mapped` writes under.
        std::lock_guard lock(flight.cell->mutex);
        mapped = flight.cell->mapped;
    }
    // No answer yet, so the flight is put back and tried again on a later frame; `render_picture`
    // requests the repaint.
    if (!mapped) {
        state.state = std::move(flight);
        return std::monostate{};
    }
    if (!*mapped) return PictureFailed{"The graphics card did not hand the picture back; try again"};
    auto bytes = flight.buffer->mapped_bytes();
    if (!bytes) return PictureFailed{"The picture could not be read back; try again"};
    std::vector<std::uint8_t> pixels =
        picture_rows(*bytes, flight.width, flight.padded_row, flight.swap != 0, flight.bottom_up != 0);
    // Unmapped right after copying; the read-back and its buffer are released when `flight` goes
    // out of scope.
    flight.buffer->unmap();
    // A short buffer loses rows in `picture_rows`, which shows up here as a size mismatch.
    if (pixels.size() != std::size_t(flight.width) * flight.height * 4)
        return PictureFailed{"The picture came back incomplete; try again"};
    Picture picture{
        flight.width, flight.height, {float(flight.width), float(flight.height)}, std::move(pixels)};
    // A transparent background is unpremultiplied; an opaque white background is left as it is.
    if (flight.background == PictureBackground::Transparent) picture = unpremultiply(picture);
    return PictureReady{std::move(picture), flight.message};
}

} // namespace

PictureResult render_picture(PictureCopy& state, ui::UiCtx& ui, PictureGpu* gpu) {
    // The state is taken out and replaced with Idle, so each branch must put back whatever should
    // persist. Any other state returns an empty result.
    auto taken = std::exchange(state.state, picture_state::Idle{});
    PictureResult result;
    if (auto* chosen = std::get_if<picture_state::Chosen>(&taken)) {
        // Chosen is kept unchanged; only `queue_picture` moves it on.
        state.state = *chosen;
    } else if (auto* pending = std::get_if<picture_state::Pending>(&taken)) {
        result = start_render(state, ui, gpu, std::move(pending->request));
    } else if (auto* flight = std::get_if<picture_state::InFlight>(&taken)) {
        result = collect(state, gpu, std::move(*flight));
    }
    // Repainting while anything is in progress keeps polling going without user input.
    if (!state.idle()) ui.request_repaint();
    return result;
}

// Records the answer under the cell's mutex, then asks for a repaint so `collect` runs soon.
void on_readback_mapped(const std::shared_ptr<ReadbackCell>& cell, ui::UiCtx& ui, bool mapped) {
    {
        std::lock_guard lock(cell->mutex);
        cell->mapped = mapped;
    }
    ui.request_repaint();
}

// The rows are taken from the start of each padded row, in reverse order when `bottom_up` is set.
// For example, width 1000, pitch 4096 and 2,048,000 bytes give 500 rows of 4000 bytes each. A row
// that ends short is skipped, so the output is smaller than expected. A zero pitch returns an
// empty result.
std::vector<std::uint8_t> picture_rows(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                       std::uint32_t padded_row, bool swap, bool bottom_up) {
    std::vector<std::uint8_t> out;
    if (padded_row == 0) return out;
    const std::size_t row_bytes = std::size_t(width) * 4;
    // The row count is rounded up, so a trailing partial row is still visited and then skipped by
    // the length check.
    const std::size_t rows = (bytes.size() + padded_row - 1) / padded_row;
    // The reservation is capped at the input size so that a large `width` cannot request more
    // memory than the input could fill.
    out.reserve(std::min(rows * row_bytes, bytes.size()));
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t r = bottom_up ? rows - 1 - k : k;
        const std::size_t start = r * padded_row;
        // Only the last row can be shorter than the pitch.
        const std::size_t length = std::min<std::size_t>(padded_row, bytes.size() - start);
        if (length < row_bytes) continue;
        const std::size_t at = out.size();
        out.insert(out.end(), bytes.begin() + std::ptrdiff_t(start),
                   bytes.begin() + std::ptrdiff_t(start + row_bytes));
        // Exchanges bytes 0 and 2 of each copied pixel, turning BGRA into RGBA.
        if (swap)
            for (std::size_t i = at; i < out.size(); i += 4)
                std::swap(out[i], out[i + 2]);
    }
    return out;
}

// [SECTION] Pixel operations

namespace {

// Rounds to the nearest integer and clamps to 0–255.
std::uint8_t to_byte(double v) {
    return std::uint8_t(std::clamp(std::round(v), 0.0, 255.0));
}

} // namespace

// Each colour is multiplied by 255 and divided by its alpha. For example, (64, 0, 0, 128) becomes
// (128, 0, 0, 128), since 64 × 255 / 128 = 127.5 rounds to 128. A zero alpha gives transparent
// black, and trailing bytes short of a whole pixel are left unchanged.
Picture unpremultiply(const Picture& picture) {
    Picture out = picture;
    for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
        const std::uint8_t a = out.rgba[i + 3];
        if (a == 0) {
            out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 0;
            continue;
        }
        for (std::size_t k = 0; k < 3; ++k)
            out.rgba[i + k] = to_byte(double(out.rgba[i + k]) * 255.0 / double(a));
    }
    return out;
}

// Straight-alpha source-over with an extra opacity: o = source alpha × opacity, a = o + w(1 − o),
// and each colour is the weighted sum divided by a. For example, black at full alpha over opaque
// white with opacity 0.33 gives a = 1 and colour 255 × 0.67 ≈ 171.
void blend_picture(Picture& dst, const Picture& src, std::uint32_t x, std::uint32_t y, float opacity) {
    const double op = std::clamp(double(opacity), 0.0, 1.0);
    // The source is clipped at the destination's right and bottom edges; an origin past an edge
    // gives zero rows or columns.
    const std::uint64_t rows = std::min<std::uint64_t>(src.height, dst.height > y ? dst.height - y : 0);
    const std::uint64_t cols = std::min<std::uint64_t>(src.width, dst.width > x ? dst.width - x : 0);
    for (std::uint64_t r = 0; r < rows; ++r)
        for (std::uint64_t c = 0; c < cols; ++c) {
            const std::uint64_t i = (r * src.width + c) * 4, j = ((y + r) * dst.width + x + c) * 4;
            // Pixels whose index falls outside either buffer are skipped.
            if (i + 3 >= src.rgba.size() || j + 3 >= dst.rgba.size()) continue;
            const double o = src.rgba[i + 3] / 255.0 * op;
            // A fully transparent source pixel leaves the destination unchanged.
            if (o <= 0) continue;
            const double w = dst.rgba[j + 3] / 255.0;
            const double a = (1 - o) * w + o;
            if (a <= 0) {
                std::fill_n(dst.rgba.begin() + std::ptrdiff_t(j), 4, std::uint8_t(0));
                continue;
            }
            for (std::uint64_t k = 0; k < 3; ++k)
                dst.rgba[j + k] = to_byte((dst.rgba[j + k] * w * (1 - o) + src.rgba[i + k] * o) / a);
            dst.rgba[j + 3] = to_byte(a * 255);
        }
}

// For example, view "Top" with a print-ready, non-standard target at 1920 × 1080 gives "Top
// (print-ready) copied as a picture: 1920 × 1080 px".
std::string picture_target_label(std::string_view view, PictureTarget t, std::uint32_t width,
                                 std::uint32_t height) {
    const char* suffix = t.print_ready && t.standard_size ? " (print-ready, standard size)"
                         : t.print_ready                  ? " (print-ready)"
                         : t.standard_size                ? " (standard size)"
                                                          : "";
    return fmt::format("{}{} copied as a picture: {} × {} px", view, suffix, width, height);
}

// Derived from a fixed string, so the ID is the same on every call.
ImGuiID picture_layers_id() {
    return ui::id_of("tarvek-picture-layers");
}

} // namespace tarvek::app
