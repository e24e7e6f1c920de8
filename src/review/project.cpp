#include "review/project.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <fmt/format.h>
#include <memory>
#include <numeric>
#include <thread>
#include <unordered_set>

#include "base/text.h"
#include "odb/container/machine_limits.h"
#include "odb/container/zip.h"
#include "odb/read/parallel.h"
#include "review/json_reader.h"
#include "review/project_writer.h"
#include "review/review_json.h"

namespace tarvek::review {

const std::string_view kGenerator =
    "Tarvek++ 2.1.3 \xC2\xB7 Copyright the Tarvek++ developers, GPL-3.0-or-later";

namespace {

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Runs `work(i)` for every i in [0, n) on the pool in batches of about `batch_bytes` (by `weight`), and
// after each batch `serial(i)` in ascending order on the caller's thread. `serial` returning false
// stops the walk. The results and the order of `serial` calls are those of a serial run.
template <class W, class P, class S>
void batched(odb::WorkerPool& pool, std::size_t n, W&& weight, P&& work, S&& serial) {
    constexpr std::uint64_t kBatchBytes = 64ull << 20;
    constexpr std::size_t kBatchCount = 1024;
    for (std::size_t begin = 0; begin < n;) {
        std::size_t end = begin;
        std::uint64_t bytes = 0;
        while (end < n && (end == begin || (bytes < kBatchBytes && end - begin < kBatchCount))) {
            bytes = add_sat(bytes, weight(end));
            ++end;
        }
        pool.run(end - begin, [&](std::size_t k) { work(begin + k); });
        for (std::size_t i = begin; i < end; ++i)
            if (!serial(i)) return;
        begin = end;
    }
}

} // namespace

// [SECTION] Manifest

ProjectManifest ProjectManifest::make(std::string name, std::string design_name, std::string step,
                                      std::int64_t created_ms) {
    ProjectManifest m;
    m.name = std::move(name);
    m.design_name = std::move(design_name);
    m.step = std::move(step);
    m.created_ms = created_ms;
    m.saved_ms = created_ms;
    return m;
}

std::string manifest_to_json_text(const ProjectManifest& m) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["format"] = m.format;
    out["version"] = m.version;
    out["name"] = m.name;
    out["design_name"] = m.design_name;
    out["step"] = m.step;
    out["created_ms"] = m.created_ms;
    out["saved_ms"] = m.saved_ms;
    out["review"] = serialize_review(m.review);
    out["ui"] = nlohmann::ordered_json(m.ui);
    out["generator"] = m.generator;
    if (m.model) out["model"] = *m.model;
    // On one line: a review of many comments is written in about half the bytes of the indented form,
    // and must stay within what the reader takes.
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

constexpr std::array<std::string_view, 11> kManifestKeys = {"format", "version",    "name",     "design_name",
                                                            "step",   "created_ms", "saved_ms", "review",
                                                            "ui",     "generator",  "model"};
constexpr RecordSpec kManifestSpec{"struct ProjectManifest", kManifestKeys};

template <class T, class F> JsonResult<void> take(JsonResult<T> r, F&& store) {
    if (!r) return err(std::move(r).error());
    store(std::move(r).value());
    return {};
}

JsonResult<ProjectManifest> parse_manifest(std::string_view text) {
    JsonReader r(text);
    ProjectManifest m;
    m.generator.clear();
    auto read = read_record(r, kManifestSpec, [&](std::size_t i) -> JsonResult<void> {
        auto text_field = [&](std::string& out) {
            return take(read_string_value(r), [&](std::string v) { out = std::move(v); });
        };
        switch (i) {
        case 0:
            return text_field(m.format);
        case 1:
            return take(read_u32(r), [&](std::uint32_t v) { m.version = v; });
        case 2:
            return text_field(m.name);
        case 3:
            return text_field(m.design_name);
        case 4:
            return text_field(m.step);
        case 5:
            return take(read_i64(r), [&](std::int64_t v) { m.created_ms = v; });
        case 6:
            return take(read_i64(r), [&](std::int64_t v) { m.saved_ms = v; });
        case 7:
            return take(deserialize_review(r), [&](Review v) { m.review = std::move(v); });
        case 8:
            return take(r.read_any(), [&](nlohmann::json v) { m.ui = std::move(v); });
        case 9:
            return text_field(m.generator);
        default: {
            auto null = take_null(r);
            if (!null) return err(null.error());
            if (*null) {
                m.model.reset();
                return {};
            }
            return take(read_string_value(r), [&](std::string v) { m.model = std::move(v); });
        }
        }
    });
    if (!read) return err(read.error());
    if (auto e = missing_field(r, kManifestSpec, *read, {0, 1, 2, 3, 5, 6, 7})) return err(*e);
    if (auto f = r.finish(); !f) return err(f.error());
    return m;
}

} // namespace

Result<ProjectManifest, ProjectError> manifest_from_json_text(std::string_view text) {
    auto m = parse_manifest(text);
    if (!m) return err(ProjectError::damaged(m.error().text()));
    if (m->format != kProjectFormat) return err(ProjectError::not_project("format " + quote_text(m->format)));
    if (m->version > kProjectVersion) return err(ProjectError::too_new(m->version));
    return std::move(m).value();
}

// [SECTION] Writing

std::optional<std::string> model_entry_name(std::string_view file_name) {
    if (auto cut = file_name.find_last_of("/\\"); cut != std::string_view::npos)
        file_name = file_name.substr(cut + 1);
    file_name = trim_unicode(file_name);
    if (file_name.empty() || file_name == "." || file_name == "..") return std::nullopt;
    return std::string(file_name);
}

namespace {

// The design file's entry path below "design/": separators as '/', no leading '/', no empty or ".."
// component; none when nothing usable is left.
std::optional<std::string> design_entry_path(std::string_view key) {
    std::string path(key);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::size_t lead = 0;
    while (lead < path.size() && path[lead] == '/')
        ++lead;
    path.erase(0, lead);
    if (path.empty()) return std::nullopt;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = std::string_view(path).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "..") return std::nullopt;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return path;
}

} // namespace

// [SECTION] Packed entries kept for the next save

std::optional<PackCache::Item> PackCache::find(const Key& key) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = items_.find(key);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

void PackCache::replace(Items items, std::size_t reused) {
    const std::lock_guard<std::mutex> lock(mutex_);
    items_ = std::move(items);
    reused_ = reused;
}

std::size_t PackCache::reused() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reused_;
}

namespace {

// Entry bytes known by their place in a buffer held read-only (shared and const): the same buffer and
// slice are the same bytes for as long as the buffer lives. The bytes are in place, or were handed back
// after the open and are read again from the packed archive.
struct HeldSlice {
    std::string_view bytes; // in place; empty for a handed-back slice
    odb::SharedBytes buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool in_place = true;
};

PackCache::Key key_of(const HeldSlice& h) {
    return PackCache::Key{h.buffer.get(), h.offset, h.size};
}

// The place of an entry's bytes, when it is an uncompressed slice of an archive held in memory (the
// usual case: a design opened from a .tgz or a project); none when it must be read, or fails to read,
// as read_entry does it.
std::optional<HeldSlice> held_slice(const odb::Container& container, const odb::ContainerEntry& e) {
    const auto* packed = std::get_if<odb::PackedSlice>(&e.source);
    const auto* slice = packed ? &packed->slice : std::get_if<odb::ArchiveSlice>(&e.source);
    if (e.compressed || !slice || !slice->archive || slice->size > container.limits().max_entry_size)
        return std::nullopt;
    const std::string_view archive(*slice->archive);
    if (slice->offset > archive.size() || slice->size > archive.size() - slice->offset) return std::nullopt;
    if (packed) return HeldSlice{{}, slice->archive, slice->offset, slice->size, false};
    return HeldSlice{archive.substr(std::size_t(slice->offset), std::size_t(slice->size)), slice->archive,
                     slice->offset, slice->size, true};
}

struct Entry {
    std::string name;
    std::string_view data;                    // empty when the entry is taken deflated from the cache
    std::uint64_t size = 0;                   // of the data
    std::optional<HeldSlice> held;            // the data is a slice of a read-only buffer
    std::shared_ptr<const PackedData> packed; // taken from the cache, or packed by this write
};

} // namespace

namespace {

// The stored bytes of a ZIP member the design was opened from, when they can go into the project as
// they are (the read design's archive is held in memory): stored or deflated, not a .Z file.
const odb::ZipMemberSource* copied_zip_member(const odb::ContainerEntry& e) {
    const auto* zip = std::get_if<odb::ZipMemberSource>(&e.source);
    if (!zip || e.compressed || !zip->archive || zip->member.encrypted) return nullptr;
    return zip->member.method == 0 || zip->member.method == 8 ? zip : nullptr;
}

// The bytes of a stored (not deflated) member, in place in the archive.
std::string_view stored_bytes(const odb::ZipMemberSource& zip) {
    return std::string_view(*zip.archive)
        .substr(std::size_t(zip.member.data_offset), std::size_t(zip.member.compressed_size));
}

std::string too_large_text(std::string what, std::uint64_t limit) {
    return odb::OdbError::too_large(std::move(what), limit).text();
}

// A deflated member packed as it is unpacked, a slice at a time, never held whole: the same slices, and
// so the same bytes, as packing the member's data in memory (deflate_slice) gives. Checked as it goes
// (size, CRC-32, limit); none when its data does not compress, which must then be stored as it is.
Result<std::shared_ptr<const PackedData>, std::string>
pack_zip_member(const odb::ZipMemberSource& zip, std::string_view name, std::uint64_t limit) {
    constexpr std::size_t kWindow = std::size_t(1) << kDeflateWindowBits;
    const std::uint64_t size = zip.member.uncompressed_size;
    std::string pending;    // the window, then the bytes of the slice being gathered
    std::size_t window = 0; // bytes at the front of `pending` that precede the slice
    std::uint64_t packed = 0;
    std::vector<DeflatedSlice> slices;
    std::optional<std::string> failure;
    const auto pack = [&](std::size_t length) {
        const std::string_view in(pending.data() + window, length);
        auto slice = deflate_piece(std::string_view(pending.data(), window), in, packed + length >= size);
        if (!slice) {
            failure = slice.error().text();
            return;
        }
        slices.push_back(std::move(slice).value());
        packed += length;
        const std::size_t keep = std::min(kWindow, window + length);
        pending.erase(0, window + length - keep);
        window = keep;
    };
    auto checked = odb::check_zip_entry(*zip.archive, zip.member, name, limit, [&](std::string_view piece) {
        pending.append(piece);
        while (!failure && pending.size() - window >= kSliceBytes)
            pack(kSliceBytes);
    });
    if (!checked) return err(checked.error().text());
    if (!failure && pending.size() > window) pack(pending.size() - window);
    if (failure) return err(std::move(*failure));
    PackedData out = join_slices(size, std::move(slices));
    if (!out.use_deflate) return std::shared_ptr<const PackedData>();
    return std::make_shared<const PackedData>(std::move(out));
}

} // namespace

Result<std::string, std::string> write_project(const ProjectSnapshot& snapshot,
                                               const FractionSink& progress) {
    odb::WorkerPool pool;
    const auto& index = snapshot.container.index();
    const std::size_t n = index.size();

    // 0. What the reader would refuse is refused here, before anything is read or written: too many
    //    entries, a manifest, file or model over its limit, design files together over the total this
    //    machine reads back. A save that reports success can always be opened again.
    const odb::ContainerLimits limits = odb::machine_container_limits();
    const std::uint64_t file_limit = std::min(kMaxProjectFileSize, limits.max_entry_size);
    std::optional<std::string> model_name;
    if (snapshot.model && snapshot.model->bytes) model_name = model_entry_name(snapshot.model->name);
    ProjectManifest manifest = snapshot.manifest;
    manifest.model = model_name;
    const std::string manifest_text = manifest_to_json_text(manifest);
    if (manifest_text.size() > kMaxManifestSize)
        return err(too_large_text(
            fmt::format("{}: the review ({} bytes)", kManifestName, manifest_text.size()), kMaxManifestSize));
    if (add_sat(n, 2) > kMaxProjectEntries)
        return err(odb::OdbError::too_many(fmt::format("project: number of files ({})", n),
                                           kMaxProjectEntries, "entries")
                       .text());
    if (model_name && snapshot.model->bytes->size() > file_limit)
        return err(too_large_text(fmt::format("model/{}: file size", *model_name), file_limit));
    const auto check_sizes = [&](auto&& size_of) -> std::optional<std::string> {
        std::uint64_t total = 0;
        for (const auto& [key, entry] : index) {
            const std::uint64_t size = size_of(key, entry);
            if (size > file_limit) return too_large_text(fmt::format("{}: file size", key), file_limit);
            total = add_sat(total, size);
        }
        if (total > limits.max_total_size)
            return too_large_text(fmt::format("total size of the design files ({} bytes)", total),
                                  limits.max_total_size);
        return std::nullopt;
    };
    if (auto refused = check_sizes([&](const std::string& key, const odb::ContainerEntry&) {
            return snapshot.container.entry_exists(key).value_or(0);
        }))
        return err(std::move(*refused));

    // 1. Read phase: files that are slices of the archive in memory are taken in place, deflated
    //    members of a ZIP archive in memory packed slice by slice as they are unpacked (never held
    //    whole), the others read side by side (but for those handed back whose deflated stream
    //    the last save kept); the first failure in index order is the one reported.
    // Each file as an entry named by its key; renamed into the design folder below.
    std::vector<Entry> files;
    files.reserve(n);
    std::vector<std::size_t> to_read, to_check;
    std::vector<const odb::ZipMemberSource*> zips;
    std::size_t reused = 0;
    for (const auto& [key, entry] : index) {
        Entry f{key, {}, 0, held_slice(snapshot.container, entry), nullptr};
        const odb::ZipMemberSource* zip = copied_zip_member(entry);
        if (zip)
            f.held = HeldSlice{{}, zip->archive, zip->member.data_offset, zip->member.compressed_size, false};
        if (f.held && snapshot.packs)
            if (auto item = snapshot.packs->find(key_of(*f.held))) f.packed = std::move(item->packed);
        if (zip) {
            // Checked again only when the last save did not take it; data that does not compress is
            // stored, and so read whole.
            if (zip->member.method == 0 && f.packed)
                f.data = stored_bytes(*zip);
            else if (!f.packed)
                to_check.push_back(files.size());
            else if (!f.packed->use_deflate)
                to_read.push_back(files.size());
            f.size = zip->member.uncompressed_size;
        } else if (f.held && f.held->in_place) {
            f.data = f.held->bytes;
        } else if (!f.held || !f.packed || !f.packed->use_deflate) {
            to_read.push_back(files.size());
        }
        if (!zip) f.size = f.held ? f.held->size : 0;
        zips.push_back(zip);
        files.push_back(std::move(f));
    }
    // Stored members are checked and taken in place; deflated ones packed as they are unpacked.
    std::vector<std::optional<Result<std::shared_ptr<const PackedData>, std::string>>> checked(
        to_check.size());
    pool.run(to_check.size(), [&](std::size_t k) {
        const odb::ZipMemberSource& zip = *zips[to_check[k]];
        const std::string& name = files[to_check[k]].name;
        if (zip.member.method == 8) {
            checked[k] = pack_zip_member(zip, name, file_limit);
            return;
        }
        auto stored = odb::check_zip_entry(*zip.archive, zip.member, name, file_limit);
        if (stored)
            checked[k] = std::shared_ptr<const PackedData>();
        else
            checked[k] = err(stored.error().text());
    });
    for (std::size_t k = 0; k < to_check.size(); ++k) {
        if (!*checked[k]) return err(std::move(*checked[k]).error());
        Entry& f = files[to_check[k]];
        const odb::ZipMember& member = zips[to_check[k]]->member;
        f.packed = std::move(*checked[k]).value();
        if (member.method == 0)
            f.data = stored_bytes(*zips[to_check[k]]);
        else if (!f.packed)
            to_read.push_back(to_check[k]);
    }
    checked.clear();
    // Handed-back files first, largest first (they are inflated again, in proportion to their size),
    // so that the phase does not end waiting for one large file.
    const auto weight = [&](std::size_t k) {
        const Entry& f = files[to_read[k]];
        return f.held ? f.held->size : 0;
    };
    std::vector<std::size_t> order(to_read.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return weight(a) > weight(b); });
    std::vector<std::optional<Result<odb::Bytes, odb::OdbError>>> read(to_read.size());
    pool.run(to_read.size(), [&](std::size_t i) {
        const std::size_t k = order[i];
        read[k] = snapshot.container.read_entry(files[to_read[k]].name);
    });
    for (std::size_t k = 0; k < to_read.size(); ++k) {
        if (!*read[k]) return err(fmt::format("{}: {}", files[to_read[k]].name, read[k]->error().text()));
        files[to_read[k]].data = read[k]->value();
        files[to_read[k]].size = read[k]->value().size();
    }
    // A file stored compressed (.Z) is written unpacked: its size is known only now.
    std::size_t at = 0;
    if (auto refused =
            check_sizes([&](const std::string&, const odb::ContainerEntry&) { return files[at++].size; }))
        return err(std::move(*refused));
    for (std::size_t i = 16; i <= n; i += 16)
        progress(float(double(i) * 0.1 / double(n)));

    // 2, 3. The expected byte count.
    std::uint64_t expected_sum = model_name ? snapshot.model->bytes->size() : 0;
    for (const auto& f : files)
        expected_sum = add_sat(expected_sum, f.size);
    const double expected = double(std::max<std::uint64_t>(expected_sum, 1));
    std::uint64_t written = 0;
    const FractionSink remapped = sub_progress(progress, 0.1f, 1.0f);
    const BytesSink bytes_sink = progress_bytes(written, remapped, expected);

    // 6-8. Entries: the manifest, the model, the design files; those the last save packed from the same
    // slices of the same buffers are taken as they were packed.
    std::vector<Entry> entries;
    entries.reserve(files.size() + 2);
    entries.push_back(
        {std::string(kManifestName), manifest_text, manifest_text.size(), std::nullopt, nullptr});
    if (model_name) {
        const auto& bytes = snapshot.model->bytes;
        std::shared_ptr<const PackedData> packed;
        HeldSlice held{*bytes, bytes, 0, bytes->size(), true};
        if (snapshot.packs)
            if (auto item = snapshot.packs->find(key_of(held))) {
                packed = std::move(item->packed);
                ++reused;
            }
        entries.push_back(
            {"model/" + *model_name, *bytes, bytes->size(), std::move(held), std::move(packed)});
    }
    for (auto& f : files)
        if (auto path = design_entry_path(f.name)) {
            reused += f.packed != nullptr;
            f.name = "design/" + *path;
            entries.push_back(std::move(f));
        }

    // Every 1 MiB slice of every entry still to pack is compressed on the workers in one batch. The
    // caller's thread, between slices of its own, appends the entries whose slices are all done, in
    // order, and reports their slices: the archive and the reports are those of a serial run.
    struct Slice {
        std::size_t entry;
        std::uint64_t index;
    };
    std::vector<Slice> work;
    std::vector<std::size_t> first_slice(entries.size() + 1, 0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        first_slice[k] = work.size();
        if (!entries[k].packed)
            for (std::uint64_t i = 0; i < slice_count(entries[k].size); ++i)
                work.push_back({k, i});
    }
    first_slice[entries.size()] = work.size();
    std::vector<std::optional<Result<DeflatedSlice, ProjectError>>> packed(work.size());
    const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[work.size()]);
    for (std::size_t w = 0; w < work.size(); ++w)
        done[w].store(false, std::memory_order_relaxed);
    std::atomic<bool> stop{false};
    ProjectWriter writer;
    std::optional<std::string> failure;
    std::size_t next_entry = 0, done_end = 0;
    // Appends every entry whose slices are all done.
    auto append_ready = [&] {
        while (done_end < work.size() && done[done_end].load(std::memory_order_acquire))
            ++done_end;
        while (!failure && next_entry < entries.size() && first_slice[next_entry + 1] <= done_end) {
            Entry& e = entries[next_entry++];
            const std::string_view data = e.data;
            if (!e.packed) {
                std::vector<DeflatedSlice> slices;
                for (std::size_t w = first_slice[next_entry - 1]; w < first_slice[next_entry]; ++w) {
                    auto& one = *packed[w];
                    if (!one) {
                        failure = one.error().text();
                        break;
                    }
                    slices.push_back(std::move(one).value());
                    packed[w].reset();
                }
                if (failure) break;
                e.packed = std::make_shared<const PackedData>(join_slices(data, std::move(slices)));
            }
            for (std::uint64_t i = 0; i < slice_count(e.size); ++i)
                bytes_sink(std::min<std::uint64_t>(kSliceBytes, e.size - i * kSliceBytes));
            auto added = data.size() == e.size ? writer.add_packed(e.name, data, *e.packed)
                                               : writer.add_deflated(e.name, e.size, *e.packed);
            if (!added) failure = added.error().text();
            if (!snapshot.packs) e.packed.reset(); // in the archive now; nothing keeps it
        }
        if (failure) stop.store(true, std::memory_order_relaxed);
    };
    append_ready(); // the entries before the first slice to compress
    const std::thread::id caller = std::this_thread::get_id();
    pool.run(work.size(), [&](std::size_t w) {
        if (!stop.load(std::memory_order_relaxed)) {
            packed[w] = deflate_slice(entries[work[w].entry].data, work[w].index);
            done[w].store(true, std::memory_order_release);
        }
        if (std::this_thread::get_id() == caller) append_ready();
    });
    append_ready();
    if (failure) return err(std::move(*failure));
    if (snapshot.packs) {
        PackCache::Items items;
        for (Entry& e : entries)
            if (e.held) items.insert_or_assign(key_of(*e.held), PackCache::Item{e.held->buffer, e.packed});
        snapshot.packs->replace(std::move(items), reused);
    }
    return std::move(writer).finish();
}

std::uint64_t project_payload_size(const ProjectSnapshot& snapshot) {
    std::uint64_t sum = 0;
    for (const auto& [key, entry] : snapshot.container.index())
        sum = add_sat(sum, snapshot.container.entry_exists(key).value_or(0));
    if (snapshot.model && snapshot.model->bytes) sum = add_sat(sum, snapshot.model->bytes->size());
    return sum;
}

// [SECTION] Reading

bool looks_like_project(std::string_view b) {
    return b.size() >= 43 && b.substr(0, 4) == std::string_view("PK\x03\x04", 4) &&
           b.substr(30, 13) == kManifestName;
}

namespace {

bool has_zip_signature(std::string_view b) {
    if (b.size() < 4 || b[0] != 'P' || b[1] != 'K') return false;
    const char c = b[2], d = b[3];
    return (c == 3 && d == 4) || (c == 5 && d == 6) || (c == 7 && d == 8);
}

constexpr std::string_view kDesignPrefix = "design/";
constexpr std::string_view kModelPrefix = "model/";

bool is_design_entry(std::string_view name) {
    return name.size() > kDesignPrefix.size() && name.substr(0, kDesignPrefix.size()) == kDesignPrefix &&
           name.back() != '/';
}

enum class EntryUse : std::uint8_t { Skip, Manifest, Design, Model };

} // namespace

Result<ProjectContents, ProjectError> read_project(std::string bytes_in, const FractionSink& progress,
                                                   const StopToken& stop) {
    // 1. Signature.
    if (!has_zip_signature(bytes_in)) return err(ProjectError::not_project("not a zip file"));
    const auto archive = std::make_shared<const std::string>(std::move(bytes_in));
    const std::string_view bytes = *archive;

    // 2. Directory.
    odb::Diagnostics findings;
    auto dir = odb::read_zip_directory(bytes, "project", kMaxProjectEntries, findings);
    if (!dir) return err(ProjectError::not_project(dir.error().text()));
    const std::vector<odb::ZipMember>& members = *dir;
    // This program never writes two records for one stream: such a file was made to unpack to many
    // times its size.
    for (const odb::Diagnostic& d : findings)
        if (d.id == "zip.shared_data")
            return err(ProjectError::other(d.message.substr(0, d.message.rfind("; it was skipped"))));

    // What each entry is for; oversized design parts are refused before anything is unpacked, and a name
    // given again is read once (the last manifest counts; a design file given twice is the container's to
    // tell, as is a name that leaves the design folder: skipped there with a warning).
    const odb::ContainerLimits limits = odb::machine_container_limits();
    std::optional<std::size_t> last_manifest;
    for (std::size_t k = 0; k < members.size(); ++k)
        if (members[k].name == kManifestName) last_manifest = k;
    std::unordered_set<std::string_view> design_names;
    std::vector<std::size_t> repeated; // design entries whose name came before: kept without their bytes
    std::vector<EntryUse> use(members.size(), EntryUse::Skip);
    std::vector<std::string> model_names(members.size());
    std::uint64_t design_total = 0, design_count = 0;
    bool model_taken = false;
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const std::string& name = members[k].name;
        total = add_sat(total, members[k].uncompressed_size);
        if (name == kManifestName) {
            if (k == last_manifest) use[k] = EntryUse::Manifest;
        } else if (is_design_entry(name)) {
            if (!design_names.insert(name).second) {
                repeated.push_back(k);
                continue;
            }
            use[k] = EntryUse::Design;
            design_total = add_sat(design_total, members[k].uncompressed_size);
            ++design_count;
        } else if (name.size() >= kModelPrefix.size() &&
                   name.substr(0, kModelPrefix.size()) == kModelPrefix) {
            auto entry_name = model_entry_name(std::string_view(name).substr(kModelPrefix.size()));
            if (!entry_name || model_taken) continue;
            model_taken = true;
            use[k] = EntryUse::Model;
            model_names[k] = std::move(*entry_name);
        }
    }
    if (design_count > limits.max_files)
        return err(ProjectError::other(
            odb::OdbError::too_many("project: number of design files", limits.max_files, "files").text()));
    if (design_total > limits.max_total_size)
        return err(ProjectError::other(
            odb::OdbError::too_large(
                fmt::format("project: total size of the design files ({} bytes)", design_total),
                limits.max_total_size)
                .text()));

    // 3, 4. The entries in directory order, unpacked side by side in batches.
    const double progress_total = double(std::max<std::uint64_t>(total, 1));
    std::uint64_t done = 0;
    const std::uint64_t file_limit = std::min(kMaxProjectFileSize, limits.max_entry_size);
    std::vector<std::optional<Result<odb::Bytes, odb::OdbError>>> unpacked(members.size());
    std::optional<ProjectError> failure;
    std::optional<ProjectManifest> manifest;
    ProjectContents contents;
    std::optional<DesignFile> model;
    odb::WorkerPool pool;
    batched(
        pool, members.size(),
        [&](std::size_t k) {
            return use[k] == EntryUse::Skip ? std::uint64_t(0) : members[k].uncompressed_size;
        },
        [&](std::size_t k) {
            switch (use[k]) {
            case EntryUse::Skip:
                return;
            case EntryUse::Manifest:
                unpacked[k] = odb::read_zip_entry(bytes, members[k], kManifestName, kMaxManifestSize, stop);
                return;
            case EntryUse::Design:
            case EntryUse::Model:
                unpacked[k] = odb::read_zip_entry(bytes, members[k], members[k].name, file_limit, stop);
                return;
            }
        },
        [&](std::size_t k) {
            done = add_sat(done, members[k].uncompressed_size);
            if (use[k] == EntryUse::Skip) return true;
            if (stop.stop_requested()) {
                failure = ProjectError::other(odb::OdbError::cancelled(members[k].name).text());
                return false;
            }
            auto& data = *unpacked[k];
            if (!data) {
                failure = ProjectError::other(data.error().text());
                return false;
            }
            if (use[k] == EntryUse::Manifest) {
                auto m = manifest_from_json_text(*data);
                if (!m) {
                    failure = std::move(m).error();
                    return false;
                }
                manifest = std::move(m).value();
                unpacked[k].reset();
                return true;
            }
            if (use[k] == EntryUse::Design)
                contents.design_files.push_back(
                    {members[k].name.substr(kDesignPrefix.size()), std::move(data).value()});
            else
                model = DesignFile{std::move(model_names[k]), std::move(data).value()};
            unpacked[k].reset();
            progress(float(double(done) / progress_total));
            return true;
        });
    if (failure) return err(std::move(*failure));
    for (const std::size_t k : repeated)
        contents.design_files.push_back({members[k].name.substr(kDesignPrefix.size()), {}});

    // 5, 6. The manifest, and the model only when the manifest names it.
    if (!manifest) return err(ProjectError::not_project("tarvekpp.json is missing"));
    contents.manifest = std::move(*manifest);
    if (model && contents.manifest.model && *contents.manifest.model == model->path)
        contents.model = std::move(model);
    return contents;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> project_part_sizes(std::string_view bytes) {
    odb::Diagnostics findings;
    auto dir = odb::read_zip_directory(bytes, "project", kMaxProjectEntries, findings);
    if (!dir) return std::nullopt;
    std::uint64_t design = 0, model = 0;
    for (const auto& m : *dir) {
        if (m.name.compare(0, kDesignPrefix.size(), kDesignPrefix) == 0)
            design = add_sat(design, m.uncompressed_size);
        else if (m.name.compare(0, kModelPrefix.size(), kModelPrefix) == 0)
            model = add_sat(model, m.uncompressed_size);
    }
    return std::pair{design, model};
}

} // namespace tarvek::review
