#pragma once
// One layer of one step, read on demand by OdbDesign::read_layer: the files of the layer folder in a
// fixed order, then the checks of its components against the layer matrix and the step's EDA data,
// of its drill holes against the drill tools, and of its attributes. Also the two smaller on-demand
// readers, OdbDesign::read_custom_symbol and OdbDesign::read_layer_attrlist.
//
// Call flow of OdbDesign::read_layer:
//   find step and layer (ASCII case ignored) -> attrlist -> features -> components -> tools
//   -> dimensions -> notes -> profile -> component checks (kind, name, duplicates, EDA numbers)
//   -> symbol names of features and profile -> first unknown drill tool
//   -> attribute checks of layer, features (distinct settings) and components (grouped, appended last)
//
// Every read only looks at the design, so the layers of a step can be read on several threads at once
// (read_layers, with a WorkerPool); the result is the same as reading them one after another.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "odb/attr/attrlist.h"
#include "odb/container/container.h"
#include "odb/diagnostic.h"
#include "odb/read/components.h"
#include "odb/read/dimensions.h"
#include "odb/read/eda.h"
#include "odb/read/features.h"
#include "odb/read/matrix.h"
#include "odb/read/notes.h"
#include "odb/read/step.h"
#include "odb/read/tools.h"

namespace tarvek {
class WorkerPool;
}

namespace tarvek::odb {

struct OdbDesign;
using tarvek::WorkerPool;

// A read layer. Every optional part is absent when its file is missing or unreadable.
struct OdbLayer {
    std::string name;                          // as written in the layer matrix
    std::optional<FeatureFile> features;       // features
    std::optional<LayerComponents> components; // components
    std::optional<LayerTools> tools;           // tools
    std::optional<LayerDimensions> dimensions; // dimensions
    std::vector<LayerNote> notes;              // notes; empty when missing
    std::optional<AttrList> attributes;        // attrlist
    std::optional<FeatureFile> profile;        // the layer's own profile
    Diagnostics findings;                      // everything reported while reading the layer
};

// The features of a user-defined symbol and the findings of their reading.
struct CustomSymbolFeatures {
    FeatureFile features;
    Diagnostics findings;
};

// The kind of a matrix layer as the component-layer warning names it: "signal", "power/ground", ...;
// Other gives the TYPE text it carries.
std::string layer_kind_text(const LayerKind& kind);

// Reads the layers named in `layers` (matrix names, any letter case) of one step, several at a time
// on `pool` (on the caller's thread alone when `pool` is null). The results are in the order of
// `layers`, each exactly what OdbDesign::read_layer gives for it, findings included.
std::vector<Result<OdbLayer, OdbError>> read_layers(const OdbDesign& design, std::string_view step,
                                                    std::span<const std::string> layers, const EdaData* eda,
                                                    WorkerPool* pool);

// read_layers for every layer of the layer matrix, in matrix order.
std::vector<Result<OdbLayer, OdbError>> read_all_layers(const OdbDesign& design, std::string_view step,
                                                        const EdaData* eda, WorkerPool* pool);

// A step with all the layers of the layer matrix.
struct StepWithLayers {
    OdbStep step;
    std::vector<Result<OdbLayer, OdbError>> layers; // matrix order
};

// OdbDesign::read_step and then read_all_layers with the step's EDA data, with the step read on the
// pool beside the layers that do not need its EDA data (those without a components file), which a
// large EDA file would otherwise hold up. The result is exactly that of the sequential reads. Fails
// only when the matrix has no such step.
Result<StepWithLayers, OdbError> read_step_with_layers(const OdbDesign& design, std::string_view step,
                                                       WorkerPool* pool);

} // namespace tarvek::odb
