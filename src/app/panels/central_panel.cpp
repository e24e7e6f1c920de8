/*
 * Drawing helpers shared by the panels: a running key hash that tells when cached layout must be
 * redone, text fitted with an ellipsis, a growing text field, wrapped text, a box drawn behind its
 * contents, and a table that lays out only visible rows. data_table keeps user column widths in
 * TableWidths for as long as the caller's key stays the same. Each frame it gives the remainder
 * column what the others leave, then draws the header and cells through the caller's callbacks. It
 * returns the row clicked in that frame.
 */
#include "app/panels/central_panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <imgui_internal.h>

#include "base/text.h"
#include "ui/fonts.h"
#include "ui/text_field.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

// [SECTION] Keys and texts

KeyHash& KeyHash::add(std::string_view s) {
    // Each byte is mixed in and then the length, so the pairs ("ab", "c") and ("a", "bc") hash
    // differently.
    for (unsigned char ch : s) {
        h ^= ch;
        h *= 1099511628211ull;
    }
    return add(std::uint64_t(s.size()));
}

KeyHash& KeyHash::add(std::uint64_t v) {
    // All eight bytes are mixed in, lowest first, so 0 and a missing value are not the same input.
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 1099511628211ull;
    }
    return *this;
}

namespace {} // namespace

std::string fit_text(ImFont* font, std::string_view text, float width) {
    // Text that already fits is returned unchanged, with no ellipsis.
    if (text_width(font, text) <= width) return std::string(text);
    // Character boundaries, then the longest prefix that fits with the ellipsis.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t bad = 1;
        // When decoding fails, the `bad` bytes are skipped as one character, so a cut never falls
        // inside a sequence and the loop always advances.
        const std::size_t n = decode_utf8(text, i, &cp, &bad);
        i += n ? n : bad;
        ends.push_back(i);
    }
    std::size_t lo = 0, hi = ends.size(); // number of characters kept
    while (lo < hi) {
        // `mid` rounds up, so assigning `lo = mid` always shrinks the range and the search ends.
        // `lo` ends as the most whole characters that still fit with "…"; when none fit, only "…"
        // is returned, and that may itself be wider than `width`.
        const std::size_t mid = (lo + hi + 1) / 2;
        std::string t(text.substr(0, ends[mid - 1]));
        t += "…";
        if (text_width(font, t) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::string out(text.substr(0, lo ? ends[lo - 1] : 0));
    out += "…";
    return out;
}

bool fitted_label(ImFont* font, ui::Rgba color, std::string_view text, ImVec2 min, ImVec2 max) {
    // A null font or empty text draws nothing and counts as not truncated.
    if (!font || text.empty()) return false;
    const float width = max.x - min.x;
    const bool fits = text_width(font, text) <= width;
    const std::string shown = fits ? std::string() : fit_text(font, text, width);
    const std::string_view t = fits ? text : std::string_view(shown);
    const float px = ui::font_points(font);
    // The text is centred vertically on the font's point size and rounded to a whole pixel.
    const float y = std::round(min.y + (max.y - min.y - px) / 2.0f);
    ImGui::GetWindowDrawList()->AddText(font, px, {min.x, y}, ui::to_imgui(color), t.data(),
                                        t.data() + t.size());
    // The full text appears as a tooltip only when it was cut. The flag keeps this working while
    // another item, such as the row's invisible button, is held.
    if (!fits && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        ImGui::IsMouseHoveringRect(min, max)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    return !fits;
}

// [SECTION] Text fields, wrapped text and boxes

bool text_field(const char* id, const char* hint, std::string& text, float width, int rows, int flags) {
    if (width <= 0.0f) width = ImGui::GetContentRegionAvail().x;
    // CallbackResize lets ui::resize_string grow `text`; that is why the capacity plus one is
    // passed as the buffer size.
    flags |= ImGuiInputTextFlags_CallbackResize;
    ImVec2 size{width, 0.0f};
    if (rows > 0) {
        flags |= ImGuiInputTextFlags_Multiline;
        size.y = ImGui::GetTextLineHeight() * float(rows) + ImGui::GetStyle().FramePadding.y * 2;
    }
    // The `rows` value picks the multiline mode and a height of that many lines plus the frame
    // padding; `rows` of 0 or less gives a single-line field.
    return ImGui::InputTextEx(id, hint, text.data(), int(text.capacity()) + 1, size, flags, ui::resize_string,
                              &text);
}

void wrapped_text(ImFont* font, ui::Rgba color, std::string_view text, float width, bool strike) {
    if (!font) font = ImGui::GetFont();
    const float px = ui::font_points(font);
    const float line_h = px * 1.25f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const char* s = text.data();
    const char* end = s + text.size();
    float y = p.y;
    int lines = 0;
    // The `lines == 0` test draws one line even for empty text, so the Dummy below always reserves
    // at least one line height.
    while (s < end || lines == 0) {
        const char* eol = font->CalcWordWrapPositionA(font->Scale, s, end, std::max(width, 1.0f));
        if (eol == s && s < end) eol = s + 1; // a character wider than the line still moves on
        // A newline inside the wrapped stretch ends the line early.
        const char* nl = static_cast<const char*>(std::memchr(s, '\n', std::size_t(eol - s)));
        if (nl) eol = nl;
        dl->AddText(font, px, {p.x, y}, ui::to_imgui(color), s, eol);
        if (strike && eol > s) {
            const float w = font->CalcTextSizeA(px, FLT_MAX, 0.0f, s, eol).x;
            dl->AddLine({p.x, y + px * 0.55f}, {p.x + w, y + px * 0.55f}, ui::to_imgui(color), 1.0f);
        }
        y += line_h;
        ++lines;
        s = eol;
        // Exactly one newline or space at the break is consumed; further spaces start the next
        // line.
        if (s < end && (*s == '\n' || *s == ' ')) ++s;
        if (s >= end) break;
    }
    ImGui::Dummy({width, y - p.y});
}

BoxScope::BoxScope(ui::Rgba fill, ui::Rgba stroke, float stroke_width, float rounding, ui::Margin inner,
                   float min_width)
    : list_(ImGui::GetWindowDrawList()), fill_(fill), stroke_(stroke), stroke_width_(stroke_width),
      rounding_(rounding), min_width_(min_width), inner_(inner) {
    start_ = ImGui::GetCursorScreenPos();
    // The contents draw on channel 1 and the box is added to channel 0 in the destructor, once the
    // contents' size is known, so the box ends up behind them. The scope must end in the same
    // window it began in.
    splitter_.Split(list_, 2);
    splitter_.SetCurrentChannel(list_, 1);
    ImGui::SetCursorScreenPos({start_.x + inner_.left, start_.y + inner_.top});
    ImGui::BeginGroup();
}

BoxScope::~BoxScope() {
    ImGui::EndGroup();
    const ImVec2 cmax = ImGui::GetItemRectMax();
    // The box covers the contents plus the inner margins, and is never narrower than `min_width`.
    const ImVec2 max{std::max(cmax.x + inner_.right, start_.x + min_width_), cmax.y + inner_.bottom};
    splitter_.SetCurrentChannel(list_, 0);
    // A fill or stroke whose alpha is zero is skipped.
    if (fill_.a) list_->AddRectFilled(start_, max, ui::to_imgui(fill_), rounding_);
    if (stroke_width_ > 0 && stroke_.a)
        list_->AddRect(start_, max, ui::to_imgui(stroke_), rounding_, 0, stroke_width_);
    splitter_.Merge(list_);
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy({max.x - start_.x, max.y - start_.y});
}

// [SECTION] Table

std::optional<std::size_t> data_table(ui::UiCtx& ui, const char* id, std::uint64_t key,
                                      std::span<const TableColumn> columns, std::size_t row_count,
                                      const TableOptions& options, TableWidths& widths,
                                      const TableDraw& draw) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::size_t n = columns.size();
    // Stored widths are reset to the given widths, and at least each minimum, only when the key or
    // the column count changes; otherwise user drags persist.
    if (!widths.valid || widths.key != key || widths.widths.size() != n) {
        widths.widths.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            widths.widths[k] = std::max(columns[k].min_width, columns[k].width);
        widths.key = key;
        widths.valid = true;
    }
    ImGui::PushID(id);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float sx = style.ItemSpacing.x;
    // The remainder column takes what the others leave.
    std::vector<float> w(widths.widths);
    float others = 0.0f;
    for (std::size_t k = 0; k < n; ++k)
        if (!columns[k].remainder) others += w[k];
    for (std::size_t k = 0; k < n; ++k)
        // (A point short of the edge, so that rounding never shows a scroll bar.)
        if (columns[k].remainder)
            w[k] = std::max(columns[k].min_width, avail.x - others - float(n) * sx - 1.0f);
    float total = 0.0f;
    for (float x : w)
        total += x + sx;

    std::optional<std::size_t> clicked;
    ImGui::BeginChild("table", {std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)}, false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float header_h = options.header_height;

    // Frozen columns are drawn where the view's left edge is, over the columns scrolled beneath them;
    // those are clipped at the frozen columns' right edge.
    const std::size_t frozen = std::min(options.frozen_columns, n);
    const float scroll_x = ImGui::GetScrollX();
    float frozen_w = 0.0f;
    for (std::size_t k = 0; k < frozen; ++k)
        frozen_w += w[k] + sx;
    // Frozen columns are pushed right by the horizontal scroll, so they stay at the view's left
    // edge.
    const float shift = frozen > 0 ? scroll_x : 0.0f;
    auto cell_clip = [&](std::size_t k, ImVec2 min, ImVec2 max) {
        // A scrolled column's clip starts at the frozen columns' right edge, so its text never
        // shows under them.
        if (k >= frozen && shift > 0.0f) min.x = std::max(min.x, origin.x + shift + frozen_w);
        ImGui::PushClipRect(min, {std::max(min.x, max.x), max.y}, true);
    };
    auto cover_frozen = [&](ImDrawList* list, float top, float bottom) {
        if (frozen == 0 || shift <= 0.0f) return;
        list->AddRectFilled({origin.x + shift, top}, {origin.x + shift + frozen_w, bottom},
                            ui::to_imgui(options.frozen_fill));
    };

    // Header row with the resize handles on the column borders: the scrolling columns, then the
    // frozen ones over them.
    std::vector<float> left(n); // each column's left edge in the header
    {
        float at = origin.x;
        for (std::size_t k = 0; k < n; ++k) {
            left[k] = at + (k < frozen ? shift : 0.0f);
            at += w[k] + sx;
        }
    }
    // The second pass covers the scrolled columns' area first and then draws the frozen headers on
    // top.
    for (std::size_t pass = 0; pass < 2; ++pass) {
        if (pass == 1) cover_frozen(dl, origin.y, origin.y + header_h);
        for (std::size_t k = pass == 0 ? frozen : 0; k < (pass == 0 ? n : frozen); ++k) {
            const float x = left[k];
            const ImVec2 min{x + sx / 2, origin.y}, max{x + sx / 2 + w[k], origin.y + header_h};
            ImGui::PushID(int(k));
            cell_clip(k, min, max);
            if (draw.header) draw.header(k, min, max);
            ImGui::PopClipRect();
            const float border = x + w[k] + sx;
            // The remainder column has no resize handle, since its width is always derived.
            if (!columns[k].remainder) {
                ImGui::SetCursorScreenPos({border - 3, origin.y});
                ImGui::InvisibleButton("resize", {6, header_h});
                if (ImGui::IsItemHovered() || ImGui::IsItemActive())
                    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
                if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) {
                    // Double-clicking a border resets that column to its natural width.
                    widths.widths[k] = std::max(columns[k].min_width, columns[k].natural);
                } else if (ImGui::IsItemActive()) {
                    const float d = ImGui::GetIO().MouseDelta.x;
                    // Dragging changes only the stored width, so the new width shows from the next
                    // frame, since `w` was copied before.
                    if (d != 0.0f) widths.widths[k] = std::max(columns[k].min_width, widths.widths[k] + d);
                }
                dl->AddLine({border - 0.5f, origin.y + 6}, {border - 0.5f, origin.y + header_h - 6},
                            ui::to_imgui(c.border));
            }
            ImGui::PopID();
        }
    }
    dl->AddLine({origin.x, origin.y + header_h - 0.5f},
                {origin.x + std::max(total, avail.x), origin.y + header_h - 0.5f}, ui::to_imgui(c.border));
    ImGui::SetCursorScreenPos({origin.x, origin.y + header_h});
    // The Dummy sets the content width to `total`, which is what brings up the horizontal scroll
    // bar.
    ImGui::Dummy({total, 0.0f});

    // Body: only the rows in view are laid out.
    const float body_h = ImGui::GetContentRegionAvail().y;
    if (n > 0 && body_h > 1.0f) {
        ImGui::SetCursorScreenPos({origin.x, origin.y + header_h});
        ImGui::BeginChild("body", {total, body_h}, false, ImGuiWindowFlags_NoBackground);
        ImDrawList* bl = ImGui::GetWindowDrawList();
        const float pitch = options.row_height + style.ItemSpacing.y;
        const ui::Rgba stripe = ui::gamma_multiply(c.muted, 0.45f);
        std::vector<float> row_left(n); // each column's left edge in the row
        ImGuiListClipper clipper;
        // The row count is capped to what the clipper's int can hold, and the pitch includes the
        // vertical item spacing between rows.
        clipper.Begin(int(std::min<std::size_t>(row_count, INT32_MAX)), pitch);
        while (clipper.Step()) {
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                const ImVec2 p = ImGui::GetCursorScreenPos();
                const ImVec2 rmax{p.x + total, p.y + options.row_height};
                ImGui::PushID(r);
                bool hovered = false;
                if (options.clickable_rows) {
                    // The invisible button spans the whole row; cells are drawn through the draw
                    // list afterwards, so they do not take its clicks.
                    if (ImGui::InvisibleButton("row", {std::max(total, 1.0f), options.row_height}))
                        clicked = std::size_t(r);
                    hovered = ImGui::IsItemHovered();
                    if (hovered && !options.row_hover_text.empty())
                        ImGui::SetTooltip("%.*s", int(options.row_hover_text.size()),
                                          options.row_hover_text.data());
                } else {
                    ImGui::Dummy({std::max(total, 1.0f), options.row_height});
                }
                std::optional<ui::Rgba> row_fill;
                if (hovered)
                    row_fill = c.row_highlight;
                else if (options.striped && (r & 1))
                    row_fill = stripe;
                if (row_fill) bl->AddRectFilled(p, rmax, ui::to_imgui(*row_fill), 4);
                float cx = p.x;
                std::vector<float>& at = row_left;
                for (std::size_t k = 0; k < n; ++k) {
                    at[k] = cx + (k < frozen ? shift : 0.0f);
                    cx += w[k] + sx;
                }
                for (std::size_t pass = 0; pass < 2; ++pass) {
                    if (pass == 1) {
                        cover_frozen(bl, p.y, rmax.y);
                        // The frozen cells' background is drawn again over the cover so a hovered
                        // or striped row stays one colour across them.
                        if (row_fill && frozen > 0 && shift > 0.0f)
                            bl->AddRectFilled({p.x + shift, p.y}, {p.x + shift + frozen_w, rmax.y},
                                              ui::to_imgui(*row_fill), 4);
                    }
                    for (std::size_t k = pass == 0 ? frozen : 0; k < (pass == 0 ? n : frozen); ++k) {
                        const ImVec2 min{at[k] + sx / 2, p.y};
                        const ImVec2 max{at[k] + sx / 2 + w[k], rmax.y};
                        // A cell is clipped only when its column asks for it or when it is
                        // scrolled under the frozen columns.
                        if (columns[k].clip || (k >= frozen && shift > 0.0f)) cell_clip(k, min, max);
                        if (draw.cell) draw.cell(std::size_t(r), k, min, max);
                        if (columns[k].clip || (k >= frozen && shift > 0.0f)) ImGui::PopClipRect();
                    }
                }
                ImGui::PopID();
            }
        }
        clipper.End();
        ImGui::EndChild();
    }
    ImGui::EndChild();
    ImGui::PopID();
    // This is the index of the row clicked in this frame, or none.
    return clicked;
}

} // namespace tarvek::app
