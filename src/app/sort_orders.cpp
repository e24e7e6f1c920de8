/*
 * Ordering helpers for lists the application shows: BOM columns, designators, tags, changes, nets,
 * palette results and outline crossings. Most sort with std::stable_sort, so items the comparison
 * treats as equal keep their incoming order. Some take index vectors and reorder them by looking
 * up values in a separate span. The designator and tag helpers also remove duplicates.
 */
#include "app/sort_orders.h"

#include <bit>
#include <cstring>

#include "base/text.h"
#include "board/numeric.h"

namespace tarvek::app {

// The result is clamped to -1, 0 or 1, because std::string::compare may return any sign-carrying
// value.
int lowercase_compare(std::string_view a, std::string_view b) {
    const int c = to_unicode_lower(a).compare(to_unicode_lower(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Names that differ only in case keep their input order, e.g. "value" before "Value" if given so.
void sort_bom_column_names(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return lowercase_compare(a, b) < 0; });
}

namespace {
constexpr std::string_view kFixedColumns[] = {"Qty", "Designators", "Part", "Package", "Side", "Fitted"};
} // namespace

// Fixed columns always come first, in kFixedColumns order. Attributes matching one of them in any
// case are dropped. Exact duplicates are dropped, and the rest are sorted ignoring case. E.g.
// {"value","part","Value","value"} gives Qty … Fitted, value, Value.
std::vector<std::string> available_bom_columns(std::span<const std::string> attribute_names) {
    std::vector<std::string> extra;
    for (const std::string& n : attribute_names) {
        bool fixed = false;
        for (std::string_view f : kFixedColumns)
            fixed = fixed || eq_ignore_case(n, f);
        if (!fixed && std::find(extra.begin(), extra.end(), n) == extra.end()) extra.push_back(n);
    }
    sort_bom_column_names(extra);
    std::vector<std::string> out(std::begin(kFixedColumns), std::end(kFixedColumns));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

std::vector<std::string> order_bom_columns(std::vector<std::string> shown,
                                           std::span<const std::string> available, std::string_view key) {
    // Toggles key: removes its first occurrence if shown, otherwise appends it.
    if (auto it = std::find(shown.begin(), shown.end(), key); it != shown.end()) {
        shown.erase(it);
    } else {
        shown.emplace_back(key);
    }
    auto position = [&](const std::string& k) {
        auto it = std::find(available.begin(), available.end(), k);
        // A missing name gets available.size(), so it sorts after every available one, and several
        // missing ones keep their order.
        return std::size_t(it - available.begin()); // not available: after all others
    };
    // E.g. shown {Part, Qty}, key "Designators": after the toggle {Part, Qty, Designators}, sorted
    // to {Qty, Designators, Part}.
    std::stable_sort(shown.begin(), shown.end(),
                     [&](const std::string& a, const std::string& b) { return position(a) < position(b); });
    return shown;
}

std::string designators_text(std::vector<std::string> designators) {
    // Byte-wise sort, so {"R2","R10","R2"} becomes "R10, R2".
    std::sort(designators.begin(), designators.end());
    designators.erase(std::unique(designators.begin(), designators.end()), designators.end());
    std::string out;
    for (const std::string& d : designators) {
        if (!out.empty()) out += ", ";
        out += d;
    }
    return out;
}

std::vector<std::string> tag_choices(std::vector<std::string> tags) {
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    return tags;
}

void sort_changes_by_area(std::vector<std::size_t>& indices, std::span<const design::Change> changes,
                          bool largest_first) {
    if (!largest_first) return;
    // Arguments are swapped into total_less, giving a descending order by area; equal areas keep
    // their incoming order.
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
        return board::total_less(changes[b].area_mm2, changes[a].area_mm2);
    });
}

void sort_nets_by_name(std::vector<std::size_t>& indices, std::span<const std::string> net_names) {
    std::stable_sort(indices.begin(), indices.end(),
                     [&](std::size_t a, std::size_t b) { return net_names[a] < net_names[b]; });
}

void sort_palette_results(std::vector<std::pair<std::int32_t, std::uint64_t>>& results,
                          std::string_view query) {
    // A blank or whitespace-only query keeps the incoming order and only truncates.
    if (!trim_unicode(query).empty()) {
        std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
            // Higher score first; equal scores by smaller second value.
            if (a.first != b.first) return a.first > b.first;
            return a.second < b.second;
        });
    }
    if (results.size() > kPaletteResultLimit) results.resize(kPaletteResultLimit);
}

void sort_outline_crossings(std::vector<std::pair<float, std::int32_t>>& crossings) {
    // IEEE totalOrder of floats: flip the magnitude bits of negatives, then compare as signed integers.
    auto key = [](float x) {
        std::int32_t i = std::bit_cast<std::int32_t>(x);
        // E.g. -0.0f has bits 0x80000000, i.e. INT32_MIN, which flips to -1. That sorts just below
        // +0.0f's key 0, while larger negative magnitudes get smaller keys.
        return i < 0 ? i ^ 0x7FFF'FFFF : i;
    };
    std::stable_sort(crossings.begin(), crossings.end(),
                     [&](const auto& a, const auto& b) { return key(a.first) < key(b.first); });
}

} // namespace tarvek::app
