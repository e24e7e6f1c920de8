/*
 * Manages the UI's fonts. Embedded font bytes are registered under keys, families list those keys
 * in merge order, and a FontSet bakes every requested (family, size) pair into one Dear ImGui
 * atlas. A size is queued by want or by a get miss, and get returns the nearest baked size in the
 * meantime. build_if_needed then rebuilds the whole atlas at the current pixels-per-point.
 * install_fonts wires up the default families, queues common sizes and builds both themes' styles.
 */
#include "ui/fonts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/theme.h"
#include "ui/ui_ctx.h"

namespace tarvek::ui {

namespace font_data {
extern const std::uint8_t geist[];
extern const std::size_t geist_size;
extern const std::uint8_t geist_medium[];
extern const std::size_t geist_medium_size;
extern const std::uint8_t geist_semibold[];
extern const std::size_t geist_semibold_size;
extern const std::uint8_t geist_mono[];
extern const std::size_t geist_mono_size;
extern const std::uint8_t lucide[];
extern const std::size_t lucide_size;
} // namespace font_data

// An unknown key gives an empty span, which build_if_needed skips as a definition with no bytes.
std::span<const std::uint8_t> embedded_font(const std::string& key) {
    using namespace font_data;
    if (key == "geist") return {geist, geist_size};
    if (key == "geist-medium") return {geist_medium, geist_medium_size};
    if (key == "geist-semibold") return {geist_semibold, geist_semibold_size};
    if (key == "geist-mono") return {geist_mono, geist_mono_size};
    if (key == "lucide") return {lucide, lucide_size};
    return {};
}

// Pairs of first and last code point, inclusive, ended by 0. The table is static because the atlas
// reads it during Build, after this call has returned.
const ImWchar* text_glyph_ranges() {
    // Latin-1, Latin Extended-A, dashes to the ellipsis (– — • …), the angle quotes (‹ ›), arrows (→),
    // the increment sign (∆, drawn for the Greek capital delta of "ΔX", which Geist lacks), the minus
    // sign (−).
    static const ImWchar kRanges[] = {0x0020, 0x017F, 0x2010, 0x2027, 0x2039, 0x203A, 0x2190,
                                      0x2193, 0x2206, 0x2206, 0x2212, 0x2212, 0};
    return kRanges;
}

// A span of the Unicode Private Use Area; install_fonts gives it to the lucide definition.
const ImWchar* icon_glyph_ranges() {
    static const ImWchar kRanges[] = {0xE000, 0xE6FF, 0};
    return kRanges;
}

// Width of one unwrapped line at the font's point size (no maximum width, no wrap). A null font or
// empty text gives 0.
float text_width(const ImFont* font, std::string_view text) {
    if (!font || text.empty()) return 0.0f;
    return font->CalcTextSizeA(font_points(font), FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// Linear search that returns the first entry with the key, or nullptr; a later entry with the same
// key is never found.
const FontDefinitions::Data* FontDefinitions::find(const std::string& key) const {
    for (const auto& d : data)
        if (d.key == key) return &d;
    return nullptr;
}

// Both base families exist but list no fonts. install_fonts relies on finding them to put geist
// and geist-mono first and lucide last. A family with no usable font is baked as ImGui's default
// font.
FontDefinitions default_font_definitions() {
    FontDefinitions defs;
    defs.families[Family::Proportional] = {};
    defs.families[Family::Monospace] = {};
    return defs;
}

// Every currently baked key is queued again, so the next build re-bakes it from the new
// definitions instead of dropping it.
void FontSet::set_definitions(FontDefinitions defs) {
    defs_ = std::move(defs);
    for (const auto& [key, font] : fonts_)
        wanted_.insert(key);
    dirty_ = true;
}

// !(size > 0) also rejects NaN. A key is queued, and the set marked dirty, only when it is neither
// baked nor already queued, so asking again every frame costs one lookup.
void FontSet::want(Family family, float size) {
    if (!(size > 0.0f) || size > 512.0f) return;
    auto key = std::make_pair(family, size_key(size));
    if (!fonts_.count(key) && wanted_.insert(key).second) dirty_ = true;
}

// Never waits for a rebuild. NaN and non-positive sizes become 13.5 and larger ones are capped at
// 512. An unbaked size is queued, and the closest baked size of the same family stands in until
// build_if_needed runs. With no fonts at all it returns nullptr.
ImFont* FontSet::get(Family family, float size) {
    if (!(size > 0.0f)) size = 13.5f;
    size = std::min(size, 512.0f);
    int k = size_key(size);
    auto it = fonts_.find({family, k});
    if (it != fonts_.end()) return it->second;
    want(family, size);
    // The nearest baked size of the family, else any font.
    ImFont* best = nullptr;
    int best_d = 0;
    for (const auto& [key, font] : fonts_) {
        if (key.first != family) continue;
        int d = std::abs(key.second - k);
        // Strict < keeps the first font met when two are at equal distance.
        if (!best || d < best_d) best = font, best_d = d;
    }
    // This family has no baked size yet, so any baked font is returned rather than nullptr.
    if (!best && !fonts_.empty()) best = fonts_.begin()->second;
    return best;
}

// Rebuilds only when a key was queued, the definitions changed, or ppp differs from the last
// build, and returns whether it rebuilt. atlas_->Clear() destroys the previous ImFont objects, so
// pointers from earlier get calls must not be used after a true return; version_ is bumped for
// that case.
bool FontSet::build_if_needed(float ppp) {
    if (!dirty_ && ppp == built_ppp_) return false;
    // What is baked now is queued again so that the rebuild keeps it.
    for (const auto& [key, font] : fonts_)
        wanted_.insert(key);
    fonts_.clear();
    blank_glyphs_.clear();
    atlas_->Clear();
    struct BlankRect {
        int id;
        ImWchar code_point;
        ImFont* font;
    };
    std::vector<BlankRect> blank_rects;
    for (const auto& [family, k] : wanted_) {
        auto fam = defs_.families.find(family);
        // The key is read back as hundredths of a point.
        float size = float(k) / 100.0f;
        ImFont* font = nullptr;
        const std::vector<ImWchar>* blanks = nullptr;
        if (fam != defs_.families.end()) {
            for (const auto& key : fam->second) {
                const auto* d = defs_.find(key);
                // Only the first definition in the family's list that has blank glyphs supplies
                // them, even when that definition has no bytes.
                if (d && !d->blank_glyphs.empty() && !blanks) blanks = &d->blank_glyphs;
                if (!d || d->bytes.empty()) continue;
                ImFontConfig cfg;
                // The bytes belong to the definitions, so the atlas must not free them.
                cfg.FontDataOwnedByAtlas = false;
                // The first font added for this key is the base; each later one merges its glyphs
                // into it.
                cfg.MergeMode = font != nullptr;
                // Pixel fonts get no horizontal oversampling and snap to whole pixels.
                cfg.OversampleH = d->pixel ? 1 : 2;
                cfg.OversampleV = 1;
                cfg.PixelSnapH = d->pixel;
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.2f", key.c_str(), double(size));
                // Baked at pixel size: points × ppp × the definition's scale, e.g. 13.5 pt at ppp
                // 2 with scale 1 bakes 27 px. The const_cast is needed only because the API takes
                // a mutable pointer.
                ImFont* f = atlas_->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(d->bytes.data()),
                                                         int(d->bytes.size()), size * ppp * d->scale, &cfg,
                                                         d->ranges ? d->ranges : text_glyph_ranges());
                if (!font) font = f;
            }
        }
        // Blank glyphs replace the later fonts' glyphs of their code points (the last glyph wins).
        if (font && blanks)
            for (ImWchar cp : *blanks)
                blank_rects.push_back(
                    {atlas_->AddCustomRectFontGlyph(font, cp, 1, 1, size * ppp, {0, 0}), cp, font});
        // No definition produced a font (the family is unknown or every one has empty bytes), so
        // ImGui's built-in font is used at 13 × ppp px whatever size was asked, and the key still
        // resolves.
        if (!font) {
            ImFontConfig cfg;
            cfg.SizePixels = std::round(13.0f * ppp);
            font = atlas_->AddFontDefault(&cfg);
        }
        fonts_[{family, k}] = font;
    }
    // An empty queue still leaves the atlas one font to build.
    if (fonts_.empty()) atlas_->AddFontDefault();
    atlas_->Build();
    for (const BlankRect& b : blank_rects) {
        const ImFontAtlasCustomRect* r = atlas_->GetCustomRectByIndex(b.id);
        // A rect that failed to pack is skipped. Each packed one is keyed by its top-left texel, X
        // in the low 32 bits and Y in the high 32, for blank_glyph_at.
        if (!r || !r->IsPacked()) continue;
        const ImFontGlyph* g = b.font->FindGlyphNoFallback(b.code_point);
        blank_glyphs_[std::uint64_t(r->X) | std::uint64_t(r->Y) << 32] = {
            b.code_point, g ? g->AdvanceX : 0.0f, b.font->Ascent};
    }
    // Every font reports its size in points.
    for (auto& [key, font] : fonts_) {
        // Scale 1/ppp turns the pixel-sized bake back into points: the 27 px font at ppp 2 draws
        // at 13.5.
        font->Scale = 1.0f / ppp;
        // Where the font lacks Δ (U+0394) but has ∆ (U+2206), Δ is drawn with the ∆ glyph.
        if (!font->FindGlyphNoFallback(0x0394) && font->FindGlyphNoFallback(0x2206))
            font->AddRemapChar(0x0394, 0x2206);
    }
    // The queue is emptied and ppp recorded, so later calls return false until something changes.
    wanted_.clear();
    built_ppp_ = ppp;
    dirty_ = false;
    ++version_;
    return true;
}

// Turns a texture coordinate back into texels and looks up the blank glyph packed there, e.g. uv
// (0.25, 0.5) on a 512 × 256 atlas looks up texel (128, 128). Returns nullptr when there are no
// blank glyphs or the atlas has no texture size yet.
const BlankGlyph* FontSet::blank_glyph_at(ImVec2 uv) const {
    if (blank_glyphs_.empty() || atlas_->TexWidth <= 0 || atlas_->TexHeight <= 0) return nullptr;
    auto x = std::uint64_t(std::lround(uv.x * float(atlas_->TexWidth)));
    auto y = std::uint64_t(std::lround(uv.y * float(atlas_->TexHeight)));
    auto it = blank_glyphs_.find(x | y << 32);
    return it == blank_glyphs_.end() ? nullptr : &it->second;
}

// Sizes, spacing and rounding are fixed; colours come from the theme. The override, when one is
// set, runs last and may change any field.
Style build_style(const ThemeColors& c) {
    Style s;
    bool dark = c.dark != 0;
    s.dark = dark;
    s.small = {Family::Proportional, 11.5f};
    s.body = {Family::Proportional, 13.5f};
    s.button = {Family::Proportional, 13.5f};
    s.heading = {Family::Semibold, font_size(15.0f)};
    s.monospace = {Family::Monospace, 12.5f};
    s.item_spacing = {8, 6};
    s.button_padding = {10, 5};
    s.interact_size = {28, 28};
    s.window_margin = Margin::same(12);
    s.selectable_labels = false;
    s.text_alpha_from_coverage = true;
    s.text_edit_bg = dark ? rgb(0x121212) : c.background;
    auto visuals = [&c](Rgba fill, Rgba weak, Rgba border) {
        WidgetVisuals v;
        v.bg_fill = fill;
        v.weak_bg_fill = weak;
        v.bg_stroke_width = 1;
        v.bg_stroke = border;
        v.fg_stroke_width = 1;
        v.fg_stroke = c.foreground;
        v.rounding = 6;
        v.expansion = 0;
        return v;
    };
    s.noninteractive = visuals(c.background, c.background, c.border);
    // Idle widgets have a transparent weak fill. Hovered and active look the same: accent fill
    // with the ring colour as border.
    s.inactive = visuals(c.secondary, Rgba{}, c.input);
    s.hovered = visuals(c.accent, c.accent, c.ring);
    s.active = visuals(c.accent, c.accent, c.ring);
    s.open = visuals(c.accent, c.accent, c.border);
    s.selection_fill = dark ? rgb(0x2B3A67) : rgb(0xDBE4FF);
    s.selection_stroke_width = 1;
    s.selection_stroke = c.foreground;
    s.hyperlink = dark ? rgb(0x93C5FD) : rgb(0x2563EB);
    s.faint_bg = c.muted;
    s.extreme_bg = c.background;
    s.code_bg = c.muted;
    s.warn_fg = rgb(0xF59E0B);
    s.error_fg = c.destructive;
    // Shared by the window and popup shadows: black at alpha 120 on dark and 30 on light.
    Rgba shadow_black{0, 0, 0, std::uint8_t(dark ? 120 : 30)};
    s.window_rounding = 10;
    s.window_fill = c.popover;
    s.window_stroke_width = 1;
    s.window_stroke = c.border;
    s.window_shadow = {{0, 8}, 24, 0, shadow_black};
    s.menu_rounding = 8;
    s.popup_shadow = {{0, 6}, 18, 0, shadow_black};
    s.panel_fill = c.background;
    s.collapsing_header_frame = false;
    s.indent_has_left_vline = false;
    s.striped = false;
    s.slider_trailing_fill = true;
    if (const auto* o = theme_override()) o->style(s, c);
    return s;
}

// Registers the five embedded fonts, builds the family lists, lets the theme override edit them
// and hands them to the FontSet, which marks it dirty. It then queues the preset sizes and sets
// both themes' styles. Nothing is baked here; baking waits for build_if_needed.
void install_fonts(UiCtx& ui) {
    FontDefinitions defs = default_font_definitions();
    for (const char* key : {"geist", "geist-medium", "geist-semibold", "geist-mono", "lucide"}) {
        std::string k = key;
        FontDefinitions::Data d;
        d.key = k;
        d.bytes = embedded_font(k);
        d.ranges = k == "lucide" ? icon_glyph_ranges() : text_glyph_ranges();
        defs.data.push_back(std::move(d));
    }
    // geist goes in front of whatever the family already held and lucide goes at the end, so the
    // icon code points are merged into the text font.
    if (auto it = defs.families.find(Family::Proportional); it != defs.families.end()) {
        it->second.insert(it->second.begin(), "geist");
        it->second.push_back("lucide");
    }
    if (auto it = defs.families.find(Family::Monospace); it != defs.families.end()) {
        it->second.insert(it->second.begin(), "geist-mono");
        it->second.push_back("lucide");
    }
    // Copied after the edits above, so Medium and Semibold are each their own face followed by the
    // whole Proportional list, lucide included.
    std::vector<std::string> prop;
    if (auto it = defs.families.find(Family::Proportional); it != defs.families.end()) prop = it->second;
    auto with = [&prop](const char* first) {
        std::vector<std::string> v{first};
        v.insert(v.end(), prop.begin(), prop.end());
        return v;
    };
    defs.families[Family::Medium] = with("geist-medium");
    defs.families[Family::Semibold] = with("geist-semibold");
    // lucide is the base here, with geist merged in for text.
    defs.families[Family::Icons] = {"lucide", "geist"};
    const ThemeOverride* look = theme_override();
    // The override sees the full definitions and may replace any family or font before they are
    // installed.
    if (look) look->fonts(defs);
    ui.fonts().set_definitions(std::move(defs));

    // The sizes the kit's widgets and the application's cards, menus and screens use, baked up front:
    // a size met later rebuilds the whole atlas, which stalls that frame for a tenth of a second or more.
    static const float kProportional[] = {11, 11.5f, 12, 12.5f, 13, 13.5f, 14, 16};
    static const float kMedium[] = {11, 11.5f, 12, 12.5f, 13, 13.5f, 14, 15};
    static const float kSemibold[] = {11, 12.5f, 13, 13.5f, 14.5f, 15, 16, 18, 20, 22};
    static const float kIcons[] = {14, 15, 16, 22};
    static const float kMonospace[] = {11, 12, 12.5f};
    // Proportional, Medium and Semibold sizes pass through font_size, as medium_font and
    // semibold_font do for the last two, so these keys match later lookups. Icons and Monospace
    // sizes are queued as given.
    for (float s : kProportional)
        ui.fonts().want(Family::Proportional, font_size(s));
    for (float s : kMedium)
        ui.fonts().want(Family::Medium, font_size(s));
    for (float s : kSemibold)
        ui.fonts().want(Family::Semibold, font_size(s));
    for (float s : kIcons)
        ui.fonts().want(Family::Icons, s);
    for (float s : kMonospace)
        ui.fonts().want(Family::Monospace, s);

    // Each theme's style uses the override's colours when one is set, and the built-in palette
    // otherwise.
    set_style_of(ui, Theme::Dark, build_style(look ? look->colors(true) : kDarkColors));
    set_style_of(ui, Theme::Light, build_style(look ? look->colors(false) : kLightColors));
}

ImFont* medium_font(UiCtx& ui, float size) {
    return ui.font(Family::Medium, font_size(size));
}

ImFont* semibold_font(UiCtx& ui, float size) {
    return ui.font(Family::Semibold, font_size(size));
}

} // namespace tarvek::ui
