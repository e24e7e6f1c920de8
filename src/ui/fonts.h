#pragma once
// Fonts of the program: the embedded Geist family and the Lucide icon font, the font families (ordered
// fallback lists) and their baking into ImGui's atlas at the sizes the UI uses × pixels per point.
//
// ImGui fonts have one size each, so a font of the UI is a family at a size: `UiCtx::font(family,
// size)` gives the baked font, and a size asked for that is not baked yet is baked at the start of the
// next frame (until then the nearest baked size stands in, and a repaint is requested).

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <imgui.h>

namespace tarvek::ui {

enum class Family : std::uint8_t;
class UiCtx;
struct Style;
struct ThemeColors;

// The embedded font files by key: "geist", "geist-medium", "geist-semibold", "geist-mono", "lucide".
std::span<const std::uint8_t> embedded_font(const std::string& key);

struct FontDefinitions {
    struct Data {
        std::string key;
        std::span<const std::uint8_t> bytes;
        const ImWchar* ranges = nullptr; // the code points to bake from this file
        float scale = 1.0f;              // size of this font relative to its family's size
        bool pixel = false;              // a pixel font: no oversampling, glyphs on whole pixels
        // Instead of a font file: one-em glyphs that draw nothing (a font that only reserves room), each
        // baked as a one-pixel glyph that `FontSet::blank_glyph_at` recognises in a drawn frame.
        std::vector<ImWchar> blank_glyphs;
    };
    std::vector<Data> data;
    // Each family's font keys, first choice first; a glyph comes from the first font that has it.
    std::map<Family, std::vector<std::string>> families;

    const Data* find(const std::string& key) const;
};

// The toolkit's starting definitions: the standard families (proportional, monospace), empty.
FontDefinitions default_font_definitions();

// A blank glyph of a baked font: its code point, its advance (one em) and the font's ascent in baked
// pixels. Drawn, it is a clear one-pixel quad at the top left of its em box's line.
struct BlankGlyph {
    std::uint32_t code_point = 0;
    float advance = 0, ascent = 0;
};

// The baked fonts of one ImGui atlas.
class FontSet {
public:
    explicit FontSet(ImFontAtlas* atlas) : atlas_(atlas) {}

    void set_definitions(FontDefinitions defs);
    const FontDefinitions& definitions() const { return defs_; }

    // The font of a family at a size in points; null before the first build. A size not baked yet is
    // remembered for the next build and the nearest one of the family is returned.
    ImFont* get(Family family, float size);
    // Adds sizes to bake at the next build.
    void want(Family family, float size);
    // Bakes when sizes were asked for or the pixels per point changed; true when it rebuilt the atlas.
    bool build_if_needed(float pixels_per_point);
    bool built() const { return built_ppp_ > 0; }
    // Sizes wait to be baked.
    bool pending() const { return dirty_; }
    // Increases on every rebuild (the renderer uploads the atlas again).
    std::uint64_t version() const { return version_; }
    std::size_t baked_count() const { return fonts_.size(); }
    // The blank glyph whose atlas texel starts at `uv`, if any.
    const BlankGlyph* blank_glyph_at(ImVec2 uv) const;

private:
    static int size_key(float size) { return int(size * 100.0f + 0.5f); }
    ImFontAtlas* atlas_;
    FontDefinitions defs_;
    std::set<std::pair<Family, int>> wanted_;
    std::map<std::pair<Family, int>, ImFont*> fonts_;
    std::unordered_map<std::uint64_t, BlankGlyph> blank_glyphs_; // by atlas texel
    float built_ppp_ = 0.0f;
    bool dirty_ = true;
    std::uint64_t version_ = 0;
};

// Installs the fonts and both styles into the context: called once before the first frame and again
// whenever the theme override changes.
void install_fonts(UiCtx& ui);
// The complete style for a colour table (dark or light by its own flag).
Style build_style(const ThemeColors& c);

// Family "medium" / "semibold" at the override-mapped size.
// The size in points a font is drawn at: fonts are baked in pixels and scaled back to points.
inline float font_points(const ImFont* font) {
    return font->FontSize * font->Scale;
}

// Width of `text` laid out on one line in `font` at its size (0 without a font or text).
float text_width(const ImFont* font, std::string_view text);

ImFont* medium_font(UiCtx& ui, float size);
ImFont* semibold_font(UiCtx& ui, float size);

// Glyph ranges: the text of the program's messages, and the icon font's private-use area.
const ImWchar* text_glyph_ranges();
const ImWchar* icon_glyph_ranges();

} // namespace tarvek::ui
