#pragma once
// Features files parsed while a .tgz is still being unpacked. Unpacking is one thread's work; the
// other cores parse each layer's features file as soon as the stream has delivered it, so that the
// layer reader later finds the parse done.
//
// Call flow (open_archive_reading_ahead -> Container::open_archive, one batch of a WorkerPool):
//   unpacking thread: gunzip -> grew(bytes so far) -> read_tar from where it stopped -> each new
//     steps/*/layers/*/features queued (units guessed from misc/info when it came first) -> finish()
//   every thread, the unpacking one once done: parse_queued() until finished and nothing is queued;
//     a file parsed in the units of its misc/info, whose bytes the index can give again, is handed
//     back at once (release_pages), so that the unpacked text and its parse are not held together
//   parsed_files(unpacked): the opener hands the pages of those files back (those of parses in units
//     misc/info later contradicted are dropped instead, and the file is parsed where it lies); the
//     container reads them again from the packed archive (PackedSlice) should anyone ask, and the
//     layer reader takes their parse with take_packed_features; released() not among them are read
//     again into place
//   then settle(archive): the parses are kept only when `archive` is the very buffer they read
//   OdbDesign::read_layer -> take(file, text, units): the parse when it was made from these very
//     bytes (same place in the same buffer), under this name and with these units; else none, and the
//     reader parses as it would have anyway. Results, findings and their order are the same.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/container/container.h"
#include "odb/container/zip.h"
#include "odb/diagnostic.h"
#include "odb/read/design.h"
#include "odb/read/features.h"
#include "odb/text/values.h"

namespace tarvek::odb {

class EarlyFeatures final : public ReadAhead {
public:
    struct Parsed {
        FeatureFile features;
        Diagnostics findings; // those read_features gave, to be appended where it would have given them
    };

    // `name` and `limits` as the archive is opened with (the tar walk stops where the real one fails).
    EarlyFeatures(std::string_view name, const ContainerLimits& limits);

    // InflateWatcher: called on the unpacking thread.
    void grew(std::string_view unpacked, std::uint64_t settled) override;
    void moving() override;

    // No more files will be queued (the unpacking ended, well or not).
    void finish() override;
    // Parses queued files until finish() was called and the queue is empty.
    void parse_queued() override;
    // Keeps the parses only when `archive` holds the bytes they were made from, where they were.
    void settle(const SharedBytes& archive) override;
    // Once the unpacking has ended: where the parsed files lie in `unpacked` (offset, size), those plain
    // ASCII and at most `max_size` long, whose bytes the reader does not need as it takes their parse;
    // none unless `unpacked` is the buffer they were parsed from. Parses made in guessed units that
    // the design's misc/info contradicts are dropped here.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parsed_files(std::string_view unpacked,
                                                                      std::uint64_t max_size) override;
    // Once the unpacking has ended: the ranges (offset, size) whose pages were handed back while it
    // ran, the buffer moved or not. Any outside the files parsed_files gives must be read again.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> released() override;

    // The parse of `file` from exactly `text` (same bytes at the same place; compared by place only,
    // so the bytes may have been handed back) with `units`, handed out once; none otherwise.
    std::optional<Parsed> take(std::string_view file, std::string_view text, FileUnits units);
    // Drops the parses nobody took.
    void release();
    // Parses held, not yet taken.
    std::size_t held();

private:
    struct Job {
        std::string file;
        std::string_view text;
        FileUnits units = FileUnits::Inch;
        std::string root;          // folded design root
        bool guessed = false;      // no misc/info of the root had come: the units are a guess
        std::uint64_t release = 0; // bytes from the start of `text` that may be handed back once parsed
    };
    struct Done {
        std::string_view text;
        FileUnits units = FileUnits::Inch;
        Parsed parsed;
        std::string root;     // as in Job
        bool guessed = false; // as in Job
        bool ascii = false;   // read as text, it is used as it is, with no note
    };
    void member(std::string_view raw_name, std::string_view data);

    // Unpacking thread only.
    std::string name_;
    ContainerLimits limits_;
    std::uint64_t next_header_ = 0;          // where the tar walk goes on
    std::uint64_t settled_ = 0;              // as grew() was last told
    bool stopped_ = false;                   // the buffer moved or the walk failed: nothing more queued
    const char* base_ = nullptr;             // the buffer the queued texts point into
    std::map<std::string, FileUnits> units_; // folded design root -> units of its misc/info

    std::mutex mutex_;
    std::condition_variable wake_;                  // a job was queued, or the unpacking ended
    std::condition_variable idle_;                  // no parse is running
    std::deque<Job> queue_;                         // guarded
    std::size_t running_ = 0;                       // guarded: parses under way
    bool finished_ = false;                         // guarded
    bool valid_ = true;                             // guarded: false once the buffer moved
    std::map<std::string, Done, std::less<>> done_; // guarded; file -> parse
    std::vector<std::pair<std::uint64_t, std::uint64_t>> released_; // guarded; handed back while unpacking
};

// Container::open_archive with the layers' features files parsed on the other cores while a large .tgz
// is unpacked; the parses come back beside the container (none when there are none), for
// OdbDesign::open.
Result<OpenedContainer, OdbError> open_archive_reading_ahead(Bytes bytes, std::string_view name,
                                                             const ContainerLimits& limits);

// The features of a layer file as the reader gets them: the early parse (of `early`, when given) when
// there is one for these bytes, name and units, else read_features. Findings go to `findings` either
// way, in the same order.
FeatureFile read_layer_features(EarlyFeatures* early, std::string_view text, std::string_view file,
                                FileUnits units, Diagnostics& findings);

// The early parse of a features file whose bytes were handed back after it (PackedSlice), with its
// findings appended; none when there is none for it, and the reader reads the file as any other.
std::optional<FeatureFile> take_packed_features(EarlyFeatures* early, const Container& container,
                                                std::string_view path, FileUnits units,
                                                Diagnostics& findings);

} // namespace tarvek::odb
