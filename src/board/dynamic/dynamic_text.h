#pragma once
// Dynamic text fields: `$$` followed by an upper-case field name ($$DATE-DDMMYYYY, $$JOB, $$X_MM ...)
// in text and barcode records, replaced before the text is stroked or encoded.
//
// The names are tried in a fixed order at each `$$`, longest-first where one name begins another
// (YYYY before YY, X_MM before X), and need no word boundary after them. A `$$` that starts no field,
// or a dated field while there is no clock, is copied as written and scanning goes on right after it.

#include <string>
#include <string_view>

#include "board/dynamic/load_time.h"

namespace tarvek::board {

// What the fields read of the board build: the moment of the opening and the names of the job, the
// step and the layer being converted. The views must outlive the call.
struct DynamicTextSource {
    LoadTime time;
    std::string_view job_name;
    std::string_view step_name;
    std::string_view layer_name;
};

// The placed position of the record, in millimetres.
struct TextAnchor {
    double x_mm = 0;
    double y_mm = 0;
};

// The text with every field replaced. A text without `$$` comes back unchanged. Field values never
// grow the text past 64 KiB (or its own size, when larger): a field whose value would pass that size
// stays as written.
std::string expand_dynamic_text(std::string_view text, const DynamicTextSource& source, TextAnchor anchor);

// A coordinate as the fields print it: fixed point with 7 decimals, trailing zeros and a trailing
// point removed, never an exponent, "-0" printed as "0" (12.7 -> "12.7", 1.23456789 -> "1.2345679").
std::string dynamic_number_text(double v);

} // namespace tarvek::board
