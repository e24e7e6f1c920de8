#pragma once
// The project file (.tarvekpp): a ZIP archive whose first entry is the JSON manifest
// "tarvekpp.json", then the 3D model under "model/" when there is one, then every design file under
// "design/" in the design container's index order.
//
// Writing: the open design copies what is to be written into a ProjectSnapshot (engine side), then
//   write_project(snapshot, progress): read every design file (0 .. 0.1 of the bar), then compress and
//   add the entries (0.1 .. 1, by bytes). Entries are compressed side by side on the worker threads, or
//   taken from the snapshot's PackCache; the archive bytes and the progress reports are those of a
//   serial run.
// Reading: read_project(bytes, progress): signature, ZIP directory, size guards, then the entries in
//   directory order (unpacked side by side, checked and reported in order); project_part_sizes weighs
//   the design and model parts from the directory alone.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/stop.h"
#include "odb/container/container.h"
#include "review/project_error.h"
#include "review/review.h"

namespace tarvek::review {

inline constexpr std::string_view kProjectFormat = "tarvekpp-project";
inline constexpr std::string_view kManifestName = "tarvekpp.json";
// "Tarvek++ 2.1.3 · " and the maker's notice line.
extern const std::string_view kGenerator;

// Limits of the reader.
inline constexpr std::uint64_t kMaxProjectEntries = 500'000;
inline constexpr std::uint64_t kMaxManifestSize = 67'108'864;          // 64 MiB
inline constexpr std::uint64_t kMaxProjectFileSize = 2'147'483'648ull; // 2 GiB per design or model file

struct ProjectManifest {
    std::string format{kProjectFormat};
    std::uint32_t version = kProjectVersion;
    std::string name;
    std::string design_name;
    std::string step;
    std::int64_t created_ms = 0;
    std::int64_t saved_ms = 0;
    Review review;
    nlohmann::json ui; // the view set-up, written unchanged (objects keep sorted keys)
    std::string generator{kGenerator};
    std::optional<std::string> model; // the model's entry file name, after "model/"

    static ProjectManifest make(std::string name, std::string design_name, std::string step,
                                std::int64_t created_ms);
    bool operator==(const ProjectManifest&) const = default;
};

// The manifest in the pretty form of the file (no newline after the closing brace).
std::string manifest_to_json_text(const ProjectManifest& manifest);
// Reads a manifest text: Damaged for bad JSON or records, NotProject for another format, TooNew for a
// newer version.
Result<ProjectManifest, ProjectError> manifest_from_json_text(std::string_view text);

// The 3D model file as stored: its name and its bytes, shared read-only.
struct ModelFile {
    std::string name;
    std::shared_ptr<const std::string> bytes;
};

struct PackedData;

// The compressed entries of the last archive written with this cache, for the next write of the same
// design (save, add comments, save again). Only entries whose bytes lie in a buffer that nobody can
// change (a slice of the design's archive in memory, a file given in memory, the model) are kept, keyed
// by that buffer and the slice: the next write whose entry is the same slice of the same buffer takes
// the compressed stream and CRC as they are instead of compressing the same bytes again, which gives the
// same bytes. Everything else is compressed at every write. Safe to share between threads.
class PackCache {
public:
    struct Key {
        const std::string* buffer = nullptr;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        auto operator<=>(const Key&) const = default;
    };
    struct Item {
        std::shared_ptr<const std::string> buffer; // keeps the key's buffer, so its address stays its own
        std::shared_ptr<const PackedData> packed;
    };
    using Items = std::map<Key, Item>;

    std::optional<Item> find(const Key& key) const;
    // The entries of the write that just finished replace the cache's.
    void replace(Items items, std::size_t reused);
    // Entries the last write took from the cache.
    std::size_t reused() const;

private:
    mutable std::mutex mutex_;
    Items items_;
    std::size_t reused_ = 0;
};

// What one project file will hold, independent of the open design.
struct ProjectSnapshot {
    odb::Container container;                   // the design's files as its design was read from them
    ProjectManifest manifest;                   // complete but for "model", which write_project fills in
    std::optional<ModelFile> model;             // the project's 3D model
    std::shared_ptr<PackCache> packs = nullptr; // packed by the last save of this design; none: pack all
};

// The archive bytes of a snapshot, or "{key}: {read error}" / a writer error text.
Result<std::string, std::string> write_project(const ProjectSnapshot& snapshot, const FractionSink& progress);

// Bytes the archive will hold: the design files' sizes plus the model's (saturating).
std::uint64_t project_payload_size(const ProjectSnapshot& snapshot);

// The model's entry file name: after the last '/' or '\', trimmed; none for "", "." and "..".
std::optional<std::string> model_entry_name(std::string_view file_name);

struct DesignFile {
    std::string path; // below "design/", as stored
    std::string bytes;
};

struct ProjectContents {
    ProjectManifest manifest;
    std::vector<DesignFile> design_files; // directory order
    std::optional<DesignFile> model;      // (file name, bytes) when the manifest names it
};

// Unpacks a project file. Progress by uncompressed size, one report per design or model entry. Once
// `stop` is asked for, the entries being unpacked end within a megabyte and the read fails.
Result<ProjectContents, ProjectError> read_project(std::string bytes, const FractionSink& progress,
                                                   const StopToken& stop = {});

// (design bytes, model bytes) of the directory's "design/" and "model/" entries; none when the
// directory cannot be read.
std::optional<std::pair<std::uint64_t, std::uint64_t>> project_part_sizes(std::string_view bytes);

// True when the first bytes look like a project file: a ZIP local header ("PK" 3 4) whose name starts
// with "tarvekpp.json" (the manifest, which the writer puts first). Only a local header has the name at
// byte 30: an archive that starts with an end record ("PK" 5 6) is empty, and one that starts with a
// spanning marker ("PK" 7 8) has its first header four bytes later, so neither is one of ours.
bool looks_like_project(std::string_view first_bytes);

} // namespace tarvek::review
