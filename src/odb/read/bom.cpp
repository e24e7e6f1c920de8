/*
 * Reads a BOM text file into a BomFile, line by line. Each line that is not blank and does not
 * start with # is split at its first space into a key and a trimmed value, then passed to
 * BomReader::record. record tracks the current section from the section markers and hands every
 * other key to that section's handler. The handlers append entries to the output lists and set
 * `target` to the text they just set, so that a later LNFILE record attaches its number and file
 * name to that text. No problem stops the read: each one is reported as a warning through the
 * finding sink.
 */
#include "odb/read/bom.h"

#include <fmt/format.h>

#include "odb/text/findings.h"
#include "odb/text/lexer.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

// A text with no LNFILE attachment yet.
BomText new_bom_text(std::string_view value) {
    return BomText{std::string(value), std::nullopt};
}

namespace {

// None holds before the first section marker and after any *_END marker; keys read there are
// reported and dropped.
enum class Section : std::uint8_t { None, Header, DescAliases, RdCpn, CpnMpn, Cp };

// The text value an LNFILE record attaches to: the one set last. Held as a place, not a pointer, since
// the lists grow; each place names the last entry of its list, which is the entry that was set (every
// append to these lists also moves the place).
enum class Target : std::uint8_t {
    None,
    PendingRef,
    DesignatorCpn,
    VendorCpn,
    VendorVplMpn,
    VendorVplVnd,
    VendorMpn,
    VendorVnd,
    PartCpn,
    PartIpn,
    PartPkg,
    PartDescription,
};

// State carried from one record to the next while one file is read; `out` collects everything and
// is moved out at the end.
struct BomReader {
    std::string_view path;
    FindingSink& sink;
    BomFile out;
    Section section = Section::None;
    std::string language;               // LANG in force
    std::optional<BomText> pending_ref; // REF waiting for its CPN
    bool designator_dropped = false;    // the last CPN of RD_CPN had no REF and was left out
    Target target = Target::None;

    void warn(std::string_view id, std::uint32_t line, std::string message) {
        sink.warning(id, path, line, std::move(message));
    }

    // Resolves `target` to the text in the last entry of its list. It returns null when that list
    // is empty, when the last part has no description, or when the named optional field is unset.
    // For example, after CP's CPN and then IPN, PartIpn gives the value inside parts.back().ipn.
    BomText* target_text() {
        switch (target) {
        case Target::None:
            return nullptr;
        case Target::PendingRef:
            return pending_ref ? &*pending_ref : nullptr;
        case Target::DesignatorCpn:
            return out.designators.empty() ? nullptr : &out.designators.back().cpn;
        case Target::PartDescription:
            return out.parts.empty() || out.parts.back().descriptions.empty()
                       ? nullptr
                       : &out.parts.back().descriptions.back();
        default:
            break;
        }
        std::optional<BomText>* field = nullptr;
        // Relies on VendorCpn through VendorVnd being consecutive in the enum. Any other target
        // that reaches here is PartCpn, PartIpn or PartPkg, and PartPkg takes the last branch of
        // the chain.
        if (target >= Target::VendorCpn && target <= Target::VendorVnd) {
            if (out.vendor_parts.empty()) return nullptr;
            BomVendorPart& v = out.vendor_parts.back();
            field = target == Target::VendorCpn      ? &v.cpn
                    : target == Target::VendorVplMpn ? &v.vpl_mpn
                    : target == Target::VendorVplVnd ? &v.vpl_vnd
                    : target == Target::VendorMpn    ? &v.mpn
                                                     : &v.vnd;
        } else {
            if (out.parts.empty()) return nullptr;
            BomPart& p = out.parts.back();
            field = target == Target::PartCpn ? &p.cpn : target == Target::PartIpn ? &p.ipn : &p.pkg;
        }
        return *field ? &**field : nullptr;
    }

    // LNFILE <number> ... <file>: the first and the last word, when there are two or more.
    void lnfile(std::string_view value) {
        // Splits the value into words at ASCII spaces, keeping only the first and the last. For
        // example, "12 x lib/a.txt" gives first "12" and last "lib/a.txt"; a value of one word
        // leaves the record unused.
        std::string_view first, last;
        std::size_t words = 0;
        std::size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && is_ascii_space(value[i]))
                ++i;
            if (i == value.size()) break;
            const std::size_t start = i;
            while (i < value.size() && !is_ascii_space(value[i]))
                ++i;
            const std::string_view word = value.substr(start, i - start);
            if (words++ == 0) first = word;
            last = word;
        }
        if (words < 2) return;
        const auto number = parse_uint32(first);
        // A first word that is not a number drops the record without a finding.
        if (!number) return;
        // Replaces any earlier attachment on the same text.
        if (BomText* t = target_text()) t->lnfile = std::make_pair(*number, std::string(last));
    }

    // A LANG applies to every later INDEX entry until the next LANG; an INDEX whose value is not a
    // number gets index 0.
    void desc_aliases(std::string_view key, std::string_view value, std::uint32_t line) {
        if (key == "LANG") {
            language = std::string(value);
        } else if (key == "INDEX") {
            BomAlias a;
            a.language = language;
            a.index = parse_uint32(value).value_or(0);
            out.aliases.push_back(std::move(a));
        } else if (key == "CPN" || key == "MPN") {
            if (out.aliases.empty()) {
                warn("bom.syntax", line,
                     fmt::format("BOM line {} appears before any entry (INDEX); it was ignored", key));
                return;
            }
            (key == "CPN" ? out.aliases.back().cpns : out.aliases.back().mpns).emplace_back(value);
        } else {
            warn("bom.unknown", line,
                 fmt::format("Unknown BOM key {} in the description aliases; it was ignored", key));
        }
    }

    // The designator list pairs each REF with the CPN that follows it. A second REF before any CPN
    // replaces the waiting one.
    void rd_cpn(std::string_view key, std::string_view value, std::uint32_t line) {
        if (key == "REF") {
            pending_ref = new_bom_text(value);
            target = Target::PendingRef;
        } else if (key == "CPN") {
            if (!pending_ref) {
                warn("bom.syntax", line,
                     "A part number (CPN) appears without a reference designator (REF) before it");
                // Its NO_POP and LNFILE records must not land on the designator before it.
                designator_dropped = true;
                target = Target::None;
                return;
            }
            // Each designator gets a matching not_populated slot, so the two lists stay the same
            // length and NO_POP reaches the slot of the latest designator.
            out.designators.push_back(BomDesignator{std::move(*pending_ref), new_bom_text(value)});
            out.not_populated.emplace_back();
            pending_ref.reset();
            designator_dropped = false;
            target = Target::DesignatorCpn;
        } else if (key == "NO_POP") {
            if (out.not_populated.empty()) {
                if (!designator_dropped)
                    warn("bom.syntax", line, "A not-populated flag (NO_POP) appears before any part");
                return;
            }
            if (designator_dropped) return; // belongs to the designator that was left out
            // Any value other than "1" clears the flag.
            out.not_populated.back() = value == "1";
        } else {
            warn("bom.unknown", line,
                 fmt::format("Unknown BOM key {} in the designator list; it was ignored", key));
        }
    }

    // A CPN starts a new vendor part, and the other keys fill the last one; a repeated key
    // overwrites its earlier value.
    void cpn_mpn(std::string_view key, std::string_view value, std::uint32_t line) {
        if (key == "CPN") {
            out.vendor_parts.emplace_back();
            out.vendor_parts.back().cpn = new_bom_text(value);
            target = Target::VendorCpn;
            return;
        }
        if (out.vendor_parts.empty()) {
            warn("bom.syntax", line,
                 fmt::format("BOM line {} appears before any part number (CPN); it was ignored", key));
            return;
        }
        BomVendorPart& v = out.vendor_parts.back();
        if (key == "MPN") {
            v.mpn = new_bom_text(value);
            target = Target::VendorMpn;
        } else if (key == "VND") {
            v.vnd = new_bom_text(value);
            target = Target::VendorVnd;
        } else if (key == "VPL_MPN") {
            v.vpl_mpn = new_bom_text(value);
            target = Target::VendorVplMpn;
        } else if (key == "VPL_VND") {
            v.vpl_vnd = new_bom_text(value);
            target = Target::VendorVplVnd;
        } else if (key == "QLF") {
            // QLF, PRIORITY and CHS leave `target` as it is, so an LNFILE after them still reaches
            // the last text that was set.
            v.qualified = parse_int32(value);
        } else if (key == "PRIORITY") {
            v.priority = parse_int32(value);
        } else if (key == "CHS") {
            v.chosen = value == "1";
        } else {
            warn("bom.unknown", line,
                 fmt::format("Unknown BOM key {} in the manufacturer part list; it was ignored", key));
        }
    }

    // A CPN starts a new part, and the other keys fill the last one.
    void cp(std::string_view key, std::string_view value, std::uint32_t line) {
        if (key == "CPN") {
            out.parts.emplace_back();
            out.parts.back().cpn = new_bom_text(value);
            target = Target::PartCpn;
            return;
        }
        if (out.parts.empty()) {
            warn("bom.syntax", line,
                 fmt::format("BOM line {} appears before any part number (CPN); it was ignored", key));
            return;
        }
        BomPart& p = out.parts.back();
        if (key == "IPN") {
            p.ipn = new_bom_text(value);
            target = Target::PartIpn;
        } else if (key == "PKG") {
            p.pkg = new_bom_text(value);
            target = Target::PartPkg;
        } else if (key == "DSC") {
            // DSC appends rather than replaces, so a part keeps every description, and LNFILE
            // reaches the latest of them.
            p.descriptions.push_back(new_bom_text(value));
            target = Target::PartDescription;
        } else if (key == "QNT") {
            p.quantity = parse_uint32(value);
        } else if (key == "ITEM") {
            p.item = parse_uint32(value);
        } else {
            warn("bom.unknown", line,
                 fmt::format("Unknown BOM key {} in the part list; it was ignored", key));
        }
    }

    // Section markers, FILE_END and LNFILE are recognised in any section; every other key goes to
    // the handler of the current section. A marker neither resets `target` nor checks that it
    // matches the open section, so any *_END closes whatever section is open, and an LNFILE after
    // a marker still reaches text set in an earlier section.
    void record(std::string_view key, std::string_view value, std::uint32_t line) {
        if (key == "HEADER") {
            section = Section::Header;
        } else if (key == "DESC_ALIASES") {
            section = Section::DescAliases;
        } else if (key == "RD_CPN") {
            section = Section::RdCpn;
        } else if (key == "CPN_MPN") {
            section = Section::CpnMpn;
        } else if (key == "CP") {
            section = Section::Cp;
        } else if (key == "HEADER_END" || key == "DESC_ALIASES_END" || key == "RD_CPN_END" ||
                   key == "CPN_MPN_END" || key == "CPN_MN_END" || key == "CP_END") {
            section = Section::None;
        } else if (key == "FILE_END") {
            // Only sets the flag; the lines after it are still read.
            out.has_end = true;
        } else if (key == "LNFILE") {
            lnfile(value);
        } else {
            switch (section) {
            case Section::None:
                warn("bom.unknown", line,
                     fmt::format("BOM line {} appears outside any section; it was ignored", key));
                break;
            case Section::Header:
                out.header.emplace_back(std::string(key), std::string(value));
                break;
            case Section::DescAliases:
                desc_aliases(key, value, line);
                break;
            case Section::RdCpn:
                rd_cpn(key, value, line);
                break;
            case Section::CpnMpn:
                cpn_mpn(key, value, line);
                break;
            case Section::Cp:
                cp(key, value, line);
                break;
            }
        }
    }
};

} // namespace

BomFile read_bom(std::string_view text, std::string_view path, Diagnostics& findings) {
    FindingSink sink(findings);
    // Aggregate initialisation in member order: empty output, no section, no language, no waiting
    // REF, no dropped designator, no target.
    BomReader r{path, sink, {}, Section::None, {}, std::nullopt, false, Target::None};
    PhysicalLines lines(text);
    std::string_view raw;
    while (lines.next(raw)) {
        const std::string_view line = trim_space(raw);
        // The line is trimmed before the test, so an indented # line is a comment as well.
        if (line.empty() || line.front() == '#') continue;
        std::size_t cut = 0;
        while (cut < line.size() && !is_ascii_space(line[cut]))
            ++cut;
        const std::string_view key = line.substr(0, cut);
        // The cut skips the single space character after the key, and the trim removes any that
        // follow. For example, "CPN   100-2" gives key "CPN" and value "100-2"; a line holding
        // only a key gives an empty value.
        const std::string_view value =
            cut < line.size() ? trim_space(line.substr(cut + 1)) : std::string_view();
        r.record(key, value, lines.number());
    }
    // A missing FILE_END is reported here, only after the sink has been finished.
    sink.finish(); // a summary of repeated findings goes before the end-of-file finding
    if (!r.out.has_end)
        sink.warning("bom.no_end", path, std::nullopt,
                     "The BOM file has no end marker (FILE_END); it may be incomplete");
    // Moved out, since the reader is not used after this.
    return std::move(r.out);
}

} // namespace tarvek::odb
