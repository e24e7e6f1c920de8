#pragma once
// EDA data of a step (steps/<step>/eda/data): the layer names that feature references point to, the
// attribute tables, the nets with their connections (SNT) and feature references (FID), the packages
// with their pins and outlines, feature groups and properties. read_eda_data never fails: a record it
// cannot read becomes a finding and the rest is read.
//
// Call flow:
//   read_eda_data -> table lines written as comments ("#@0 ...", "#&0 ...") made table lines
//                 -> LineLexer, one line at a time (field vector reused, views into the text)
//                 -> records by context: NET > SNT > FID, PKG > PIN > outlines, FGR > PRP/FID
//                    (CT outlines: read_contour until CE)
//                 -> units finding, pin outline check, first FID layer out of range
//
// Numbering: a net's, package's, connection's and pin's number is its 0-based position in its list,
// and other files refer to them by it (components: package, net, subnet; SNT TOP: pin). So a record
// that cannot be read still takes its place: a package or pin as a placeholder (`placeholder` set), a
// connection with the kind Unreadable. Consumers skip those, and every later item keeps its number.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/read/contour.h"
#include "odb/text/lexer.h"
#include "odb/text/values.h"

namespace tarvek::odb {

class FindingSink;

// Numbered texts of a record file's @ and & tables, in file order, duplicates kept.
using NumberedTexts = std::vector<std::pair<std::uint32_t, std::string>>;

// Views of numbered texts as table entries (for the attribute checks); the views point into `rows`.
std::vector<TableEntry> table_entries(const NumberedTexts& rows);

// What an FID record points at.
enum class EdaRefKind : std::uint8_t { Copper = 0, Laminate = 1, Hole = 2 };

// One FID record: a feature of a layer, both by number as written.
struct EdaFeatureRef {
    EdaRefKind kind = EdaRefKind::Copper;
    std::uint32_t layer = 0;   // index into EdaData::layers
    std::uint32_t feature = 0; // number of the feature in that layer's features file

    bool operator==(const EdaFeatureRef&) const = default;
};

// One PRP record.
struct EdaProperty {
    std::string name;
    std::string value;           // empty when the record has none
    std::vector<double> numbers; // the readable fields from the third on
    std::uint32_t line = 0;

    bool operator==(const EdaProperty&) const = default;
};

// The type word of an SNT record. Unreadable: the record could not be read; it keeps its place so
// that later subnet numbers stay right, and the FID records written after it belong to it.
enum class EdaConnectionKind : std::uint8_t { Top, Via, Trc, Pln, Unreadable };

// One SNT record.
struct EdaConnection {
    EdaConnectionKind kind = EdaConnectionKind::Via;
    std::uint8_t side = 0;       // Top: 0 top, 1 bottom
    char fill_type = 'S';        // Pln
    char cutout_type = 'S';      // Pln
    std::uint32_t component = 0; // Top: number of the component on that side's component layer
    std::uint32_t pin = 0;       // Top: number of the pin in the component's package
    double fill_size = 0.0;      // Pln
    std::vector<EdaFeatureRef> feature_refs;
    std::uint32_t line = 0;

    bool operator==(const EdaConnection&) const = default;
};

struct EdaNet {
    std::optional<std::uint64_t> id; // the record's ID= item
    std::string name;                // empty when missing
    std::vector<AttrSetting> attributes;
    std::vector<EdaProperty> properties;
    std::vector<EdaConnection> connections; // a connection's number is its position here
    std::uint32_t line = 0;

    bool operator==(const EdaNet&) const = default;
};

enum class EdaOutlineKind : std::uint8_t { Rect, Circle, Square, Contours };

// One outline record of a package or pin (RC, CR, SQ, or CT ... CE).
struct EdaOutline {
    EdaOutlineKind kind = EdaOutlineKind::Rect;
    double x = 0.0, y = 0.0;          // Rect: lower-left corner; Circle, Square: centre
    double size = 0.0;                // Rect: width; Circle: radius; Square: half the side
    double height = 0.0;              // Rect only
    std::vector<OdbContour> contours; // Contours only

    bool operator==(const EdaOutline&) const = default;
};

struct EdaPin {
    std::optional<std::uint64_t> id;
    std::string name;
    std::vector<EdaOutline> outlines;
    double x = 0.0, y = 0.0; // centre
    double finished_hole_size = 0.0;
    char pin_type = 'S';
    char electrical_type = 'U';
    char mount_type = 'U';
    bool placeholder = false; // the PIN record could not be read (name and id as far as they read)
    std::uint32_t line = 0;

    bool operator==(const EdaPin&) const = default;
};

struct EdaPackage {
    std::optional<std::uint64_t> id;
    std::string name;
    std::vector<AttrSetting> attributes;
    std::vector<EdaOutline> outlines;
    std::vector<EdaProperty> properties;
    std::vector<EdaPin> pins; // a pin's number is its position here
    double pitch = 0.0, xmin = 0.0, ymin = 0.0, xmax = 0.0, ymax = 0.0;
    bool placeholder = false; // the PKG record could not be read (name only)
    std::uint32_t line = 0;

    bool operator==(const EdaPackage&) const = default;
};

struct EdaFeatureGroup {
    std::string group_type; // empty when missing
    std::vector<EdaProperty> properties;
    std::vector<EdaFeatureRef> feature_refs;
    std::uint32_t line = 0;

    bool operator==(const EdaFeatureGroup&) const = default;
};

struct EdaData {
    std::optional<std::string> source; // the last HDR record, after "HDR", trimmed
    FileUnits units = FileUnits::Inch;
    std::vector<std::string> layers;     // every LYR field, in order; FID layer numbers index this
    NumberedTexts attr_names;            // @ table
    NumberedTexts attr_texts;            // & table
    std::vector<EdaProperty> properties; // PRP records before any NET, PKG or FGR
    std::vector<EdaNet> nets;
    std::vector<EdaPackage> packages; // a package's number is its position here
    std::vector<EdaFeatureGroup> feature_groups;

    bool operator==(const EdaData&) const = default;
};

// Reads the EDA data file. `design_units` is the fallback of a file without UNITS.
EdaData read_eda_data(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                      Diagnostics& findings);

// The fields of an FID record (after the keyword). Nothing, with an `eda.syntax` Error at `line`, when
// the type is not C, L or H or the layer or feature number does not read.
std::optional<EdaFeatureRef> parse_feature_ref(std::span<const RecordField> fields, std::string_view path,
                                               std::uint32_t line, FindingSink& findings);
std::optional<EdaFeatureRef> parse_feature_ref(std::span<const RecordField> fields, std::string_view path,
                                               std::uint32_t line, Diagnostics& findings);

// A PRP record: name, value, numbers. An unquoted value gives the Warning `eda.property_unquoted`.
EdaProperty parse_property_value(const RecordLine& record, std::string_view path, FindingSink& findings);
EdaProperty parse_property_value(const RecordLine& record, std::string_view path, Diagnostics& findings);

// Look-ups by number: nothing when the number is out of range. Placeholders are returned as they are
// (check `placeholder` or the Unreadable kind).
const EdaConnection* eda_connection(const EdaData& eda, std::uint32_t net, std::uint32_t subnet);
const EdaPin* eda_pin(const EdaData& eda, std::uint32_t package, std::uint32_t pin);

} // namespace tarvek::odb
