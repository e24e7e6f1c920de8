#pragma once
// One step of an opened design, read on demand by OdbDesign::read_step: its header with the panel
// repeats, attributes, board outline (profile), EDA data, allowed shorts, HDI netlist, impedance file,
// netlists, bills of materials and zones, and the names of its layer folders. The layers themselves
// are read one by one (layer.h). Every file is read afresh from the design's container; nothing is
// cached, so reading steps from several threads at once is safe.
//
// Call flow of OdbDesign::read_step:
//   find the step (ASCII case ignored) -> stephdr -> attrlist -> profile (+ outline checks)
//   -> eda/data (+ layer names) -> eda/shortf, else eda/shorts -> eda/hdi_netlist -> impedance.xml
//   -> netlists/* -> boms/* -> zones -> layer folders against the matrix -> panel repeats
//   -> attribute checks of the step, its nets and packages (grouped, appended last)

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/attr/attrlist.h"
#include "odb/diagnostic.h"
#include "odb/read/bom.h"
#include "odb/read/eda.h"
#include "odb/read/features.h"
#include "odb/read/hdi_netlist.h"
#include "odb/read/matrix.h"
#include "odb/read/netlist.h"
#include "odb/read/shorts.h"
#include "odb/read/stephdr.h"
#include "odb/read/zones.h"
#include "odb/xml/impedance.h"

namespace tarvek::odb {

// One folder under boms/.
struct StepBom {
    std::string name;               // the folder name as listed (lower case)
    std::vector<std::string> files; // keys under boms/<name>/files/, at any depth, in path order
    std::optional<BomFile> bom;     // boms/<name>/bom; absent when missing or unreadable
};

// A read step. Every optional part is absent when its file is missing or unreadable.
struct OdbStep {
    std::optional<StepHeader> header;       // stephdr
    std::optional<FeatureFile> profile;     // profile, the board outline
    std::optional<ImpedanceFile> impedance; // impedance.xml (also absent when it gives nothing)
    std::optional<ZoneList> zones;          // zones
    std::string name;                       // as the layer matrix spells it
    std::vector<std::pair<std::string, Netlist>> netlists; // (folder name, netlist) per readable netlist
    std::vector<StepBom> boms;                             // one per folder under boms/
    std::vector<std::string> layer_folders;                // folders under layers/, lower case, byte order
    Diagnostics findings;                                  // everything reported while reading the step
    std::optional<AttrList> attributes;                    // attrlist
    std::optional<EdaData> eda;                            // eda/data
    std::optional<AllowedShorts> shorts; // eda/shortf, or eda/shorts when that gives nothing
    std::optional<HdiNetlist> hdi;       // eda/hdi_netlist
};

// The first matrix step whose name equals `name` ignoring ASCII case; null when there is none.
const MatrixStep* find_matrix_step(const Matrix& matrix, std::string_view name);
// The first matrix layer whose name equals `name` ignoring ASCII case; null when there is none.
const MatrixLayer* find_matrix_layer(const Matrix& matrix, std::string_view name);

// The rows a drill or rout layer spans: those of the layers its START_NAME and END_NAME name, the
// smaller first; none when either name is empty or names no layer.
std::optional<std::pair<std::uint32_t, std::uint32_t>> layer_row_span(const Matrix& matrix,
                                                                      const MatrixLayer& layer);

// The step a viewer shows first: the one named exactly "pcb" ignoring case, else the first in matrix
// order; null when the matrix has no step.
const MatrixStep* default_matrix_step(const Matrix& matrix);

// "steps/" and the step's name in ASCII lower case: the folder all of a step's files lie under.
std::string step_folder(const MatrixStep& step);

// The outline checks of a step's profile (`profile.empty`, `profile.features`, `profile.not_surface`,
// `profile.islands`), filed under `file`. Unreadable records do not count as parts.
void check_profile(const FeatureFile& profile, std::string_view file, Diagnostics& findings);

} // namespace tarvek::odb
