/*
 * Parses layer features files on other threads while a tar archive is still being unpacked. Each
 * call to grew walks the tar members that have become complete in the growing buffer. member
 * records the units of each misc/info per folded design root, and queues every
 * steps/<step>/layers/<layer>/features file with those units, or with inches marked as guessed.
 * Threads running parse_queued parse the queue into done_, keyed by file path, and may give back
 * the pages of parsed ASCII text. moving and settle drop every parse when the buffer changes. take
 * hands a parse out at most once, for the same bytes and units, and read_layer_features and
 * take_packed_features ask for it before parsing.
 */
#include "odb/read/early_features.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/pages.h"
#include "base/text.h"
#include "odb/container/tar.h"
#include "odb/read/info.h"
#include "odb/read/optional_file.h"

namespace tarvek::odb {

namespace {

// Tar block size: member data is padded to a multiple of it, and a header fills one whole block.
constexpr std::uint64_t kBlock = 512;

// Splits on every '/', keeping empty parts: "a//b/" gives "a", "", "b", "", and an empty path
// gives one empty part.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const std::size_t slash = std::min(path.find('/', pos), path.size());
        out.push_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return out;
}

// The path of the last `n` components (as written), and the folded folder before them.
std::pair<std::string, std::string> split_tail(std::string_view path,
                                               const std::vector<std::string_view>& parts, std::size_t n) {
    // The parts must be views into `path`, because their data pointers give the offsets. With n 5
    // and path "Job/steps/pcb/layers/top/features", the file is "steps/pcb/layers/top/features"
    // and the root is "job"; with nothing before the tail, the root is empty.
    const std::size_t tail = std::size_t(parts[parts.size() - n].data() - path.data());
    const std::string root = tail == 0 ? std::string() : to_ascii_lower(path.substr(0, tail - 1));
    return {std::string(path.substr(tail)), root};
}

} // namespace

EarlyFeatures::EarlyFeatures(std::string_view name, const ContainerLimits& limits)
    : name_(name), limits_(limits) {}

void EarlyFeatures::grew(std::string_view unpacked, std::uint64_t settled) {
    if (stopped_) return;
    // The first buffer seen becomes base_, and every offset is measured from it; once a different
    // buffer arrives, no further walking happens.
    if (!base_) base_ = unpacked.data();
    settled_ = settled;
    // Waits until at least one whole header block past the last member walked is present.
    if (unpacked.data() != base_ || unpacked.size() < next_header_ + kBlock) return;
    // Members are listed once their data is all there; the walk goes on after the last one listed.
    Diagnostics ignored;
    auto members = read_tar(unpacked, next_header_, name_, limits_.max_files, ignored);
    // A failed walk stops all later walking for this archive.
    if (!members) {
        stopped_ = true;
        return;
    }
    for (const TarMember& m : *members) {
        member(m.name, unpacked.substr(std::size_t(m.offset), std::size_t(m.size)));
        // The next header follows the data rounded up to whole blocks: a 600-byte member at offset
        // 1024 puts it at 1024 + 1024 = 2048.
        next_header_ = m.offset + (m.size + kBlock - 1) / kBlock * kBlock;
    }
}

void EarlyFeatures::member(std::string_view raw_name, std::string_view data) {
    const std::string path = cleaned_entry_path(raw_name, limits_);
    if (path.empty()) return;
    const std::vector<std::string_view> parts = components(path);
    const std::size_t n = parts.size();
    // A misc/info at any depth sets the units for the folder above it, so that design root's
    // features files are parsed in those units from now on.
    if (n >= 2 && eq_ignore_case(parts[n - 2], "misc") && eq_ignore_case(parts[n - 1], "info")) {
        Diagnostics ignored;
        units_.insert_or_assign(split_tail(path, parts, 2).second,
                                reading_units(read_misc_info(data, "misc/info", ignored)));
        return;
    }
    // Only paths ending in steps/<step>/layers/<layer>/features are queued.
    if (n < 5 || !eq_ignore_case(parts[n - 5], "steps") || !eq_ignore_case(parts[n - 3], "layers") ||
        !eq_ignore_case(parts[n - 1], "features"))
        return;
    auto [file, root] = split_tail(path, parts, 5);
    const auto units = units_.find(root);
    // Without known units for its root, the job is parsed in inches and marked as guessed, and its
    // release stays 0.
    Job job{std::move(file), data, FileUnits::Inch, std::move(root), units == units_.end(), 0};
    if (!job.guessed) {
        job.units = units->second;
        // Only what the index can give again, and only a file whose parse will be taken as it is.
        const auto offset = std::uint64_t(data.data() - base_);
        // For data at offset 4096 of size 3000 with settled_ 6000, release is min(1904, 3000) =
        // 1904.
        if (settled_ > offset && data.size() <= limits_.max_entry_size)
            job.release = std::min<std::uint64_t>(settled_ - offset, data.size());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(job));
    // Each queued job wakes one waiting thread.
    wake_.notify_one();
}

void EarlyFeatures::moving() {
    // stopped_ is set first so that grew stops walking; then every queued and finished parse is
    // dropped, and the call blocks until the parses under way end.
    stopped_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    valid_ = false;
    queue_.clear();
    done_.clear();
    // Parses under way read the old buffer: it may only go once they are over.
    idle_.wait(lock, [&] { return running_ == 0; });
}

void EarlyFeatures::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting the flag under the lock means no thread can miss it between its check and its
        // wait.
        finished_ = true;
    }
    wake_.notify_all();
}

void EarlyFeatures::parse_queued() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Returns only after finish and once the queue is empty, so jobs queued before finish are
        // still parsed.
        wake_.wait(lock, [&] { return finished_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // Counted before unlocking, so moving() waits for this parse.
        ++running_;
        lock.unlock();
        std::optional<Parsed> parsed;
        bool ascii = false;
        try {
            parsed.emplace();
            parsed->features = read_features(job.text, job.file, job.units, parsed->findings);
            ascii = is_ascii(job.text);
        } catch (...) {
            parsed.reset(); // the reader will parse this file itself
        }
        lock.lock();
        bool release = false;
        // A parse that ends after moving() or settle() dropped the set is thrown away.
        if (parsed && valid_) {
            // try_emplace keeps the first parse per file path, and a duplicate member's parse is
            // dropped. Pages are given back only for a newly kept ASCII parse with a release
            // length.
            release = done_
                          .try_emplace(std::move(job.file), Done{job.text, job.units, std::move(*parsed),
                                                                 std::move(job.root), job.guessed, ascii})
                          .second &&
                      ascii && job.release > 0;
            if (release) released_.emplace_back(std::uint64_t(job.text.data() - base_), job.release);
        }
        if (release) {
            // Still counted as running: the buffer cannot move meanwhile.
            lock.unlock();
            // Runs unlocked so that other threads can take jobs meanwhile.
            release_pages(job.text.data(), std::size_t(job.release));
            lock.lock();
        }
        --running_;
        if (running_ == 0) idle_.notify_all();
    }
}

void EarlyFeatures::settle(const SharedBytes& archive) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The parses stay usable only when the archive finally kept is the very buffer the offsets
    // were taken from.
    if (!valid_ || !archive || archive->data() != base_) {
        valid_ = false;
        done_.clear();
    }
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> EarlyFeatures::parsed_files(std::string_view unpacked,
                                                                                 std::uint64_t max_size) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    std::lock_guard<std::mutex> lock(mutex_);
    // Empty once the set was dropped, or when the caller's buffer is a different one.
    if (!valid_ || unpacked.data() != base_) return out;
    // A parse in units guessed before misc/info came would not be taken: the reader parses the file
    // where it lies, so its bytes stay.
    std::erase_if(done_, [&](const auto& entry) {
        const Done& done = entry.second;
        const auto units = units_.find(done.root);
        // For example, a job guessed as inch whose root later got misc/info in another unit is
        // erased, while one whose root still has no misc/info keeps its guess.
        return done.guessed && units != units_.end() && units->second != done.units;
    });
    for (const auto& [file, done] : done_) {
        const auto offset = std::uint64_t(done.text.data() - base_);
        // Only ASCII parses within max_size whose bytes lie wholly inside `unpacked` are listed,
        // as (offset, size); the last bound is written as a subtraction, so offset plus size
        // cannot overflow.
        if (done.ascii && done.text.size() <= max_size && offset <= unpacked.size() &&
            done.text.size() <= unpacked.size() - offset)
            out.emplace_back(offset, done.text.size());
    }
    return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> EarlyFeatures::released() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller holds no reference into the guarded list.
    return released_;
}

std::size_t EarlyFeatures::held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_.size();
}

std::optional<EarlyFeatures::Parsed> EarlyFeatures::take(std::string_view file, std::string_view text,
                                                         FileUnits units) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = done_.find(file);
    if (it == done_.end() || it->second.text.data() != text.data() || it->second.text.size() != text.size() ||
        it->second.units != units)
        return std::nullopt;
    std::optional<Parsed> out(std::move(it->second.parsed));
    done_.erase(it);
    return out;
}

void EarlyFeatures::release() {
    // Declared before the lock, so it is destroyed after the lock is released: the parses are
    // freed outside the mutex.
    std::map<std::string, Done, std::less<>> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(done_);
}

namespace {

// Appends the parse's findings after whatever the caller's list already holds.
FeatureFile with_findings(EarlyFeatures::Parsed parsed, Diagnostics& findings) {
    findings.insert(findings.end(), std::make_move_iterator(parsed.findings.begin()),
                    std::make_move_iterator(parsed.findings.end()));
    return std::move(parsed.features);
}

} // namespace

std::optional<FeatureFile> take_packed_features(EarlyFeatures* early, const Container& container,
                                                std::string_view path, FileUnits units,
                                                Diagnostics& findings) {
    // Only an entry still held as a slice of the archive can match a parse.
    const ContainerEntry* entry = early ? container.lookup(path) : nullptr;
    const auto* packed = entry ? std::get_if<PackedSlice>(&entry->source) : nullptr;
    if (!packed || !packed->slice.archive) return std::nullopt;
    // The place the parse was made from; its bytes are not read.
    const std::string_view place(packed->slice.archive->data() + packed->slice.offset,
                                 std::size_t(packed->slice.size));
    // The lookup uses the entry's own path rather than the caller's spelling.
    std::optional<EarlyFeatures::Parsed> parsed = early->take(entry->path, place, units);
    if (!parsed) return std::nullopt;
    return with_findings(std::move(*parsed), findings);
}

FeatureFile read_layer_features(EarlyFeatures* early, std::string_view text, std::string_view file,
                                FileUnits units, Diagnostics& findings) {
    if (early) {
        if (std::optional<EarlyFeatures::Parsed> parsed = early->take(file, text, units))
            return with_findings(std::move(*parsed), findings);
    }
    // Without a matching parse, the text is parsed here on the calling thread.
    return read_features(text, file, units, findings);
}

Result<OpenedContainer, OdbError> open_archive_reading_ahead(Bytes bytes, std::string_view name,
                                                             const ContainerLimits& limits) {
    auto early = std::make_shared<EarlyFeatures>(name, limits);
    auto container = Container::open_archive(std::move(bytes), name, limits, early.get());
    if (!container) return err(std::move(container).error());
    // When no parse is held after opening, no EarlyFeatures is kept and every features file is
    // read by the reader itself.
    if (early->held() == 0) early.reset();
    return OpenedContainer{std::move(container).value(), std::move(early)};
}

} // namespace tarvek::odb
