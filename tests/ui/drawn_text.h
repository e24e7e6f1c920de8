#pragma once
// The texts of a frame as drawn, read back from its glyph quads: for tests that check what is on
// screen without a GPU.

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/ui_ctx.h"

namespace tarvek::ui::testing {

// One piece of text as drawn: consecutive glyphs of one font on one baseline, single spaces put back
// from the gaps between them.
struct TextRun {
    std::string text;
    ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
    ImU32 col = 0;
    ImVec2 centre() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
};

inline void append_glyph_utf8(std::string& s, unsigned c) {
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

// The texts of `lists` (drawn with the fonts of `ui`).
inline std::vector<TextRun> drawn_texts(const UiCtx& ui, const std::vector<const ImDrawList*>& lists) {
    ui.make_current();
    struct Glyph {
        const ImFont* font;
        const ImFontGlyph* glyph;
    };
    std::map<std::pair<float, float>, Glyph> by_uv;
    for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : f->Glyphs)
            if (g.Visible) by_uv.emplace(std::pair{g.U0, g.V0}, Glyph{f, &g});
    std::vector<TextRun> runs;
    for (const ImDrawList* list : lists) {
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        const ImFont* font = nullptr;
        float base = 0, end = 0;
        bool open = false;
        for (int i = 0; i + 3 < v.Size; ++i) {
            auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
            if (it == by_uv.end()) continue;
            const ImFontGlyph& g = *it->second.glyph;
            if (v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1 || v[i + 1].uv.x != g.U1) continue;
            const float scale = (v[i + 2].pos.y - v[i].pos.y) / (g.Y1 - g.Y0);
            const float pen = v[i].pos.x - g.X0 * scale, y = v[i].pos.y - g.Y0 * scale;
            const ImFontGlyph* sp = it->second.font->FindGlyph(' ');
            const float space = sp ? sp->AdvanceX * scale : 4.0f;
            const float gap = pen - end;
            const bool same_line = open && font == it->second.font && std::abs(y - base) < 0.5f;
            if (same_line && gap > -0.5f && gap < 0.5f * space) {
            } else if (same_line && gap >= 0.5f * space && gap < 1.5f * space) {
                runs.back().text += ' ';
            } else {
                runs.push_back({});
                runs.back().col = v[i].col;
            }
            TextRun& r = runs.back();
            append_glyph_utf8(r.text, g.Codepoint);
            r.min = {std::min(r.min.x, v[i].pos.x), std::min(r.min.y, v[i].pos.y)};
            r.max = {std::max(r.max.x, v[i + 2].pos.x), std::max(r.max.y, v[i + 2].pos.y)};
            font = it->second.font, base = y, end = pen + g.AdvanceX * scale, open = true;
            i += 3;
        }
    }
    return runs;
}

// The texts of the last frame.
inline std::vector<TextRun> drawn_texts(const UiCtx& ui) {
    std::vector<const ImDrawList*> lists;
    if (const ImDrawData* dd = ui.draw_data())
        for (int n = 0; n < dd->CmdListsCount; ++n)
            lists.push_back(dd->CmdLists[n]);
    return drawn_texts(ui, lists);
}

inline std::vector<std::string> texts(const UiCtx& ui) {
    std::vector<std::string> out;
    for (const TextRun& r : drawn_texts(ui))
        out.push_back(r.text);
    return out;
}

inline const TextRun* find_run(const UiCtx& ui, std::string_view text) {
    static std::vector<TextRun> runs;
    runs = drawn_texts(ui);
    // The last one drawn: where a text shows twice (the status strip under a dialog), the one on top.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
        if (it->text == text) return &*it;
    return nullptr;
}

} // namespace tarvek::ui::testing
