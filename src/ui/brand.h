#pragma once
// The product's brand block parameters: the logo, its caption and accent colour, as the splash and the
// welcome screen show them.

#include "ui/logo.h"
#include "ui/widgets.h"

namespace tarvek::ui {

inline constexpr const char* kProductDescription = "ODB++ Viewer & Reviewer";
inline constexpr const char* kMakerName = "the Tarvek++ developers";

inline BrandParams product_brand() {
    BrandParams p;
    p.logo = [](UiCtx& ui, float h) { draw_logo(ui, h); };
    p.caption = std::string(kProductDescription) + " - Developed by " + kMakerName;
    p.aspect = kLogoWidth / kLogoHeight;
    p.accent = kLogoBlue;
    return p;
}

} // namespace tarvek::ui
