#pragma once
// The opened design: the design-level files read in a fixed order, with every problem as a finding.
// Only the layer matrix is indispensable; any other file may be missing or broken. Steps and layers
// are read later, on demand, from the container the design keeps.
//
// Call flow of OdbDesign::open:
//   container findings -> matrix/matrix (failure ends the open) -> misc/info -> fonts/standard
//   -> misc/attrlist -> misc/last_save -> misc/sysattr*, misc/userattr -> matrix/stackup.xml
//   -> misc/metadata.xml -> symbols/* -> wheels/* -> input/, user/, ext/ paths -> step headers
//   -> step folders -> attribute checks (grouped, appended last)
//
// read_step and read_layer read one step or layer later, on demand (step.h, layer.h).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "odb/attr/attr_definitions.h"
#include "odb/attr/attrlist.h"
#include "odb/container/container.h"
#include "odb/diagnostic.h"
#include "odb/read/font.h"
#include "odb/read/info.h"
#include "odb/read/layer.h"
#include "odb/read/matrix.h"
#include "odb/read/step.h"
#include "odb/read/wheels.h"
#include "odb/xml/metadata.h"
#include "odb/xml/stackup.h"

namespace tarvek::odb {

// One user-defined symbol: a folder under symbols/.
struct CustomSymbol {
    std::string name;                   // folder name as the container lists it (lower case)
    std::optional<AttrList> attributes; // symbols/<name>/attrlist; absent when missing or unreadable
    bool has_features = false;          // symbols/<name>/features exists; read on demand
};

// One aperture wheel: a folder under wheels/.
struct Wheel {
    std::string name;                   // folder name as the container lists it
    std::vector<Dcode> dcodes;          // wheels/<name>/dcodes; empty when missing or unreadable
    std::optional<AttrList> attributes; // wheels/<name>/attrlist; absent when missing or unreadable
};

class EarlyFeatures; // odb/read/early_features.h

// A design's container as opened, with what was read ahead of the reader beside it: the features
// files parsed on the other cores while a large .tgz was unpacked (open_archive_reading_ahead); none
// otherwise.
struct OpenedContainer {
    Container container;
    std::shared_ptr<EarlyFeatures> early;
};

// The read design. Every optional part is absent when its file is missing, unreadable or gives
// nothing; the steps are those of the layer matrix.
struct OdbDesign {
    std::optional<MiscInfo> info;           // misc/info
    std::optional<OdbFont> font;            // fonts/standard
    std::optional<StackupFile> stackup;     // matrix/stackup.xml
    Container container;                    // the design's files, taken over when opening
    Matrix matrix;                          // matrix/matrix
    std::vector<CustomSymbol> symbols;      // one per folder under symbols/, in listing order
    std::vector<Wheel> wheels;              // one per folder under wheels/, in listing order
    std::vector<std::string> other_files;   // keys under input/, user/ and ext/, in path order; not read
    Diagnostics findings;                   // everything reported while opening, in reading order
    std::optional<AttrList> job_attributes; // misc/attrlist
    std::optional<std::string> last_save;   // misc/last_save, trimmed, valid or not
    std::optional<MetadataFile> metadata;   // misc/metadata.xml
    ContainerLimits limits;                 // the limits the caller opened the container with
    AttrDefinitions attr_definitions;       // misc/sysattr, misc/sysattr.*, misc/userattr by file name
    // Features files parsed while the archive was unpacked, for read_layer to take (shared by copies,
    // each parse handed out once); none for other openings.
    std::shared_ptr<EarlyFeatures> early_features;

    // Reads the design-level files of `container`, which the design takes over. Fails only when
    // matrix/matrix cannot be read; every other problem becomes a finding.
    static Result<OdbDesign, OdbError> open(Container container, const ContainerLimits& limits);
    // The same, with the parses read ahead beside the container.
    static Result<OdbDesign, OdbError> open(OpenedContainer opened, const ContainerLimits& limits);

    // The units of misc/info; absent without misc/info or without UNITS in it.
    std::optional<FileUnits> design_units() const { return info ? info->units : std::nullopt; }

    // Reading on demand (step.cpp, layer.cpp). Each call reads its files afresh from `container` and
    // changes nothing, so calls may run on several threads at once.

    // One step, named as in the layer matrix (ASCII case ignored). Fails only with NotFound
    // ("step NAME") when the matrix has no such step.
    Result<OdbStep, OdbError> read_step(std::string_view step) const;
    // One layer of a step, with the component checks against `eda` (the step's EDA data) when given.
    // Fails only with NotFound ("step NAME" or "layer NAME") when the matrix lacks either.
    Result<OdbLayer, OdbError> read_layer(std::string_view step, std::string_view layer,
                                          const EdaData* eda = nullptr) const;
    // The features of a user-defined symbol. Fails with NotFound ("symbol NAME") for an unknown symbol
    // and with the read error when its features file cannot be read.
    Result<CustomSymbolFeatures, OdbError> read_custom_symbol(std::string_view name) const;
    // Only the attribute list of a layer; none when step, layer or file is missing or unreadable. Its
    // findings are dropped.
    std::optional<AttrList> read_layer_attrlist(std::string_view step, std::string_view layer) const;
};

} // namespace tarvek::odb
