/*
 * Builds an indexed view of an ODB++ design from a disk folder, archive entries or in-memory
 * files, and describes failures as OdbError values. Container::build takes raw entries through
 * three passes. Path cleaning drops unsafe names, the shallowest folder holding matrix/matrix
 * becomes the design root, and the entries under that root are keyed by a lower-case path with any
 * final .z removed. Look-ups and folder listings normalise the path they are given in the same way
 * and search that sorted index. open_folder_container and from_files turn their inputs into raw
 * entries and pass them to build.
 */
#include "odb/container/container.h"
#include "odb/container/machine_limits.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <system_error>

#include "base/memory.h"

namespace tarvek::odb {

// [SECTION] Names and errors

ContainerLimits machine_container_limits() {
    ContainerLimits limits;
    // The total size limit comes from memory_budget with a 64 MiB figure and the default limit.
    // The per-entry limit is then clamped, so it never exceeds the total.
    limits.max_total_size = memory_budget(4, std::uint64_t(64) << 20, limits.max_total_size);
    limits.max_entry_size = std::min(limits.max_entry_size, limits.max_total_size);
    return limits;
}

std::string_view container_source_name(ContainerSource s) {
    switch (s) {
    case ContainerSource::Folder:
        return "Folder";
    case ContainerSource::Zip:
        return "Zip";
    case ContainerSource::Tar:
        return "Tar";
    case ContainerSource::GzipTar:
        return "GzipTar";
    case ContainerSource::CompressTar:
        return "CompressTar";
    case ContainerSource::ProjectFiles:
        return "ProjectFiles";
    }
    // Reached only when the value matches none of the cases above; it then falls back to the
    // folder name.
    return "Folder";
}

std::string OdbError::text() const {
    switch (kind) {
    case Kind::Io:
        return fmt::format("{}: {}", path, detail);
    case Kind::NotOdb:
        return fmt::format("{} is not an ODB++ design (expected a folder, .zip, .tar, .tgz or .tar.Z)", path);
    case Kind::NoDesign:
        return "No ODB++ design found: there is no matrix/matrix file inside";
    case Kind::SeveralDesigns:
        // The roots are the candidates found at the same smallest depth, joined with commas.
        return fmt::format("This archive holds more than one ODB++ design: {}", fmt::join(roots, ", "));
    case Kind::TooLarge:
        // too_many stores a unit such as "files", which selects the second wording; a unit equal
        // to "bytes" gets the byte wording.
        if (unit == "bytes")
            return fmt::format("{} is larger than the safety limit of {} bytes", detail, limit);
        return fmt::format("{} is more than the safety limit of {} {}", detail, limit, unit);
    case Kind::Damaged:
        return fmt::format("{} is damaged ({}: {})", path, damage_kind, detail);
    case Kind::NotFound:
        return fmt::format("{}: not found", path);
    case Kind::Unsupported:
        return fmt::format("{}: unsupported: {}", path, detail);
    case Kind::Parse:
        return fmt::format("{}:{}: {}", path, line, detail);
    case Kind::Cancelled:
        return fmt::format("{}: the open was cancelled", path);
    }
    return {};
}

// Besides kind, each factory sets only the fields that text() reads for that kind.
OdbError OdbError::io(std::string_view path, std::string_view message) {
    OdbError e;
    e.kind = Kind::Io;
    e.path = path;
    e.detail = message;
    return e;
}
OdbError OdbError::not_odb(std::string_view path) {
    OdbError e;
    e.kind = Kind::NotOdb;
    e.path = path;
    return e;
}
OdbError OdbError::no_design() {
    OdbError e;
    e.kind = Kind::NoDesign;
    return e;
}
OdbError OdbError::several_designs(std::vector<std::string> roots) {
    OdbError e;
    e.kind = Kind::SeveralDesigns;
    e.roots = std::move(roots);
    return e;
}
OdbError OdbError::too_large(std::string what, std::uint64_t limit) {
    OdbError e;
    e.kind = Kind::TooLarge;
    e.detail = std::move(what);
    e.limit = limit;
    return e;
}
OdbError OdbError::too_many(std::string what, std::uint64_t limit, std::string_view unit) {
    // Reuses too_large for the kind, detail and limit, then adds the unit that text() uses to
    // choose its wording.
    OdbError e = too_large(std::move(what), limit);
    e.unit = unit;
    return e;
}
OdbError OdbError::damaged(std::string_view path, std::string_view kind, std::string_view detail) {
    OdbError e;
    e.kind = Kind::Damaged;
    e.path = path;
    e.damage_kind = kind;
    e.detail = detail;
    return e;
}
OdbError OdbError::damaged_zip(std::string_view path, std::string detail) {
    // The detail is set afterwards so that the owned string is moved in rather than passed through
    // a view.
    OdbError e = damaged(path, "zip", {});
    e.detail = std::move(detail);
    return e;
}
OdbError OdbError::not_found(std::string_view path) {
    OdbError e;
    e.kind = Kind::NotFound;
    e.path = path;
    return e;
}
OdbError OdbError::unsupported(std::string_view path, std::string_view what) {
    OdbError e;
    e.kind = Kind::Unsupported;
    e.path = path;
    e.detail = what;
    return e;
}
OdbError OdbError::parse(std::string_view path, std::string message, std::uint32_t line) {
    OdbError e;
    e.kind = Kind::Parse;
    e.path = path;
    e.detail = std::move(message);
    e.line = line;
    return e;
}

OdbError OdbError::cancelled(std::string_view path) {
    OdbError e;
    e.kind = Kind::Cancelled;
    e.path = path;
    return e;
}

// These wrappers fix the damage word for zip and gzip failures, while archive system errors become
// plain Io errors.
OdbError zip_range_error(std::string_view path) {
    return OdbError::damaged(path, "zip", "size out of range");
}
OdbError gzip_read_error(std::string_view path, std::string_view system_error) {
    return OdbError::damaged(path, "gzip", system_error);
}
OdbError archive_io_error(std::string_view path, std::string_view system_error) {
    return OdbError::io(path, system_error);
}

// [SECTION] Keys

namespace {

// True when a final ".z" may be dropped from a lower-case key: something must remain, and the rest
// must not end in a slash (a file named ".Z" keeps its name rather than becoming a folder key).
bool strip_z(std::string& key) {
    const std::size_t n = key.size();
    // Example: "steps/a/features.z" becomes "steps/a/features". "a/.z" keeps its name because '/'
    // comes before ".z", and ".z" alone is too short, since n must exceed 2.
    if (n > 2 && key[n - 2] == '.' && key[n - 1] == 'z' && key[n - 3] != '/') {
        key.resize(n - 2);
        return true;
    }
    return false;
}

} // namespace

// Produces the same form as the index keys: backslashes become slashes, letters become ASCII lower
// case, leading "./" pairs and slashes are dropped, and a final .z is removed. Example:
// "./Matrix\Matrix.Z" becomes "matrix/matrix".
std::string normalise_path(std::string_view path) {
    std::string s(path);
    for (char& c : s) {
        if (c == '\\') c = '/';
        c = ascii_lower(c);
    }
    std::size_t b = 0;
    // Only leading "./" pairs are removed, before the leading slashes; inner "." and ".."
    // components stay as they are.
    while (s.compare(b, 2, "./") == 0)
        b += 2;
    while (b < s.size() && s[b] == '/')
        ++b;
    s.erase(0, b);
    strip_z(s);
    return s;
}

// [SECTION] Build

namespace {

// Pass 1: the cleaned path of a raw name, or a reason to skip it. Empty path and no reason: dropped
// silently (folder entries, names without components).
struct CleanedName {
    std::string path;
    std::string_view reason;
};

CleanedName clean_name(std::string_view raw, const ContainerLimits& limits) {
    // A NUL byte or a name longer than max_path_len is refused before the name is copied and
    // split.
    if (raw.find('\0') != std::string_view::npos) return {{}, "NUL byte in path"};
    if (raw.size() > limits.max_path_len) return {{}, "path too long"};
    std::string name(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    // A trailing slash marks a folder entry. It returns an empty path and no reason, so build
    // drops it without a warning.
    if (!name.empty() && name.back() == '/') return {};
    if (!name.empty() && name.front() == '/') return {{}, "absolute path"};
    // Backslashes have already become slashes here. "C:/x", "c:x" and "C:\x" are all refused as
    // drive-letter paths.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return {{}, "drive-letter path"};
    std::string out;
    std::uint64_t depth = 0;
    std::size_t pos = 0;
    // Empty and "." components are skipped, so "a//./b" becomes "a/b" with depth 2. A ".."
    // anywhere refuses the whole name rather than being resolved. The <= bound reads the piece
    // after the last slash.
    while (pos <= name.size()) {
        std::size_t slash = name.find('/', pos);
        if (slash == std::string::npos) slash = name.size();
        std::string_view comp = std::string_view(name).substr(pos, slash - pos);
        pos = slash + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") return {{}, "parent-directory component"};
        if (!out.empty()) out += '/';
        out += comp;
        ++depth;
    }
    // Depth counts only the kept components. An empty name, or one made only of "." parts, yields
    // an empty path with no reason, and build drops it silently.
    if (depth > limits.max_path_depth) return {{}, "path too deep"};
    return {std::move(out), {}};
}

} // namespace

// Gives pass 1 without its reason: a refused name or a folder name yields an empty string.
std::string cleaned_entry_path(std::string_view raw, const ContainerLimits& limits) {
    return clean_name(raw, limits).path;
}

namespace {

std::size_t component_count(std::string_view s) {
    // Examples: "" has 0 components, "a" has 1 and "a/b" has 2.
    return s.empty() ? 0 : std::size_t(std::count(s.begin(), s.end(), '/')) + 1;
}

} // namespace

Result<Container, OdbError> Container::build(std::vector<RawEntry> entries, ContainerSource source,
                                             const ContainerLimits& limits, Diagnostics findings,
                                             std::string_view origin) {
    // Pass 1: path safety.
    std::vector<ContainerEntry> kept;
    kept.reserve(entries.size());
    for (auto& raw : entries) {
        CleanedName c = clean_name(raw.name, limits);
        // Each refused name adds one container.unsafe_path warning against the origin, because the
        // name itself is not a usable file path.
        if (!c.reason.empty()) {
            push_warning(findings, "container.unsafe_path", origin, std::nullopt,
                         fmt::format("The archive entry {} has an unsafe path ({}); it was skipped",
                                     quote_text(raw.name), c.reason));
            continue;
        }
        if (c.path.empty()) continue;
        kept.push_back(ContainerEntry{std::move(c.path), std::move(raw.source), false});
    }
    // The sources have been moved into kept; clearing releases what is left of the raw names.
    entries.clear();

    // Pass 2: the design root, the shallowest folder holding matrix/matrix.
    static constexpr std::string_view kMatrix = "matrix/matrix";
    std::vector<std::string> candidates;
    std::size_t best_depth = SIZE_MAX;
    for (const auto& e : kept) {
        // Matching uses the lower-case path with .z removed, so "ODB/MATRIX/MATRIX.Z" counts. Its
        // candidate is cut from the path as written and gives "ODB": the prefix length is the same
        // with or without ".Z".
        std::string lower = to_ascii_lower(e.path);
        strip_z(lower);
        std::string cand;
        // A matrix/matrix at the top level makes the empty root, which has depth 0.
        if (lower == kMatrix) {
            cand.clear();
        } else if (lower.size() > kMatrix.size() && lower.ends_with(kMatrix) &&
                   lower[lower.size() - kMatrix.size() - 1] == '/') {
            cand = e.path.substr(0, lower.size() - kMatrix.size() - 1);
        } else {
            continue;
        }
        const std::size_t depth = component_count(cand);
        // A shallower candidate discards every deeper one collected so far, so only the smallest
        // depth survives.
        if (depth < best_depth) {
            best_depth = depth;
            candidates.clear();
        }
        if (depth == best_depth) candidates.push_back(std::move(cand));
    }
    if (candidates.empty()) return err(OdbError::no_design());
    // After the byte sort, neighbours that are equal ignoring case count as one root, and the
    // first in byte order is kept. Example: odb/matrix/matrix and odb/matrix/matrix.z both give
    // "odb", which counts once.
    std::sort(candidates.begin(), candidates.end());
    std::vector<std::string> roots;
    for (auto& c : candidates)
        if (roots.empty() || !eq_ignore_case(roots.back(), c)) roots.push_back(std::move(c));
    // Two roots at the same smallest depth are refused rather than one being picked, and the error
    // names them.
    if (roots.size() > 1) return err(OdbError::several_designs(std::move(roots)));

    Container out;
    out.root_ = std::move(roots.front());
    out.limits_ = limits;
    out.source_ = source;

    // Pass 3: the index. Entries outside the root are not part of the design.
    const std::string prefix = out.root_.empty() ? std::string() : out.root_ + "/";
    for (auto& e : kept) {
        // The prefix test ignores case because entries under the root may spell it differently
        // from the root that was kept.
        if (!starts_with_ignore_case(e.path, prefix)) continue;
        e.path.erase(0, prefix.size());
        if (e.path.empty()) continue;
        std::string key = to_ascii_lower(e.path);
        // compressed records whether the name ended in .z before the key dropped it.
        e.compressed = strip_z(key);
        auto it = out.index_.find(key);
        if (it == out.index_.end()) {
            out.index_.emplace(std::move(key), std::move(e));
            continue;
        }
        ContainerEntry& earlier = it->second;
        // When two entries share a key and only one of them is .z, the plain one is kept whichever
        // came first. When both are alike, the first in input order stays and the later one is
        // only reported.
        if (earlier.compressed != e.compressed) {
            push_warning(findings, "container.both_plain_and_z", e.path, std::nullopt,
                         fmt::format("{} and {} are the same file, once compressed and once not; the "
                                     "uncompressed one was used",
                                     earlier.path, e.path));
            if (earlier.compressed) earlier = std::move(e);
        } else {
            push_warning(
                findings, "container.duplicate", e.path, std::nullopt,
                fmt::format("{} and {} have the same name apart from upper/lower case; {} was ignored",
                            e.path, earlier.path, e.path));
        }
    }
    // The caller's findings and those of the path and index passes stay with the container.
    out.findings_ = std::move(findings);
    return out;
}

// [SECTION] Look-ups

const ContainerEntry* Container::lookup(std::string_view path) const {
    // The path is normalised like the keys, so "Matrix/Matrix.Z" and "matrix/matrix" find the same
    // entry.
    auto it = index_.find(normalise_path(path));
    return it == index_.end() ? nullptr : &it->second;
}

std::optional<std::string> Container::find_entry(std::string_view path) const {
    // Returns the path stored for the entry, which keeps its spelling and any .z, not the key.
    if (const ContainerEntry* e = lookup(path)) return e->path;
    return std::nullopt;
}

std::optional<std::uint64_t> Container::entry_exists(std::string_view path) const {
    const ContainerEntry* e = lookup(path);
    if (!e) return std::nullopt;
    // The size comes from the kind of source: slices and zip members give their recorded sizes. A
    // disk file is stat'ed at call time, and a failing stat reports size 0 rather than no entry.
    if (auto* s = std::get_if<ArchiveSlice>(&e->source)) return s->size;
    if (auto* p = std::get_if<PackedSlice>(&e->source)) return p->slice.size;
    if (auto* z = std::get_if<ZipMemberSource>(&e->source)) return z->member.uncompressed_size;
    struct stat st;
    if (::stat(std::get<DiskFile>(e->source).path.c_str(), &st) != 0) return 0;
    return std::uint64_t(st.st_size);
}

namespace {

template <class F> void walk_folder(const Container::Index& index, std::string_view folder, F&& f) {
    // The folder is normalised, its trailing slashes are removed and one '/' is added, so "misc",
    // "MISC/" and "misc//" all give "misc/".
    std::string prefix = normalise_path(folder);
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    prefix += '/';
    // lower_bound finds the first key at or after the prefix. Keys sharing the prefix are
    // contiguous in map order, so the walk stops at the first key that lacks it.
    for (auto it = index.lower_bound(prefix); it != index.end() && it->first.starts_with(prefix); ++it)
        f(std::string_view(it->first).substr(prefix.size()));
}

} // namespace

std::vector<std::string> Container::list_folders(std::string_view folder) const {
    std::vector<std::string> out;
    walk_folder(index_, folder, [&](std::string_view rest) {
        // Keys with another '/' lie in a subfolder. All keys under one subfolder share "name/" and
        // so are contiguous; comparing with the last name lists each subfolder once, in key order.
        std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return;
        std::string_view name = rest.substr(0, slash);
        if (out.empty() || out.back() != name) out.emplace_back(name);
    });
    return out;
}

std::vector<std::string> Container::list_files(std::string_view folder) const {
    std::vector<std::string> out;
    walk_folder(index_, folder, [&](std::string_view rest) {
        // Only keys with no further '/' are direct files. The names are the lower-case keys
        // without .z, not the stored spellings.
        if (rest.find('/') == std::string_view::npos) out.emplace_back(rest);
    });
    return out;
}

// [SECTION] Folders and files in memory

Result<std::vector<FolderFile>, OdbError>
Container::open_folder(std::string_view folder, const ContainerLimits& limits, Diagnostics& findings) {
    struct Pending {
        std::string abs, rel;
        std::uint64_t depth;
    };
    // Walks depth first with an explicit stack. The start folder has an empty relative path and
    // depth 0.
    std::vector<Pending> stack{{std::string(folder), {}, 0}};
    std::vector<FolderFile> files;
    while (!stack.empty()) {
        Pending dir = std::move(stack.back());
        stack.pop_back();
        DIR* d = ::opendir(dir.abs.c_str());
        // Any folder that cannot be opened fails the whole walk, including folders below the top.
        if (!d) return err(OdbError::io(dir.abs, std::generic_category().message(errno)));
        struct Closer {
            DIR* d;
            ~Closer() { ::closedir(d); }
        } closer{d};
        for (;;) {
            // errno is cleared first because a null result from readdir means either the end or an
            // error; only errno tells the two apart.
            errno = 0;
            const dirent* ent = ::readdir(d);
            if (!ent) {
                if (errno != 0) return err(OdbError::io(dir.abs, std::generic_category().message(errno)));
                break;
            }
            std::string_view raw = ent->d_name;
            if (raw == "." || raw == "..") continue;
            // The relative path uses the name after UTF-8 repair, while the absolute path keeps
            // the raw bytes so the file can still be opened.
            std::string name = utf8_lossy(raw);
            std::string rel = dir.rel.empty() ? name : dir.rel + "/" + name;
            std::string abs = dir.abs;
            if (abs.empty() || abs.back() != '/') abs += '/';
            abs += raw;
            unsigned char type = ent->d_type;
            // Some file systems report no type. lstat, which does not follow links, fills it in;
            // anything that is not a folder, file or link becomes DT_FIFO and is ignored. An entry
            // that cannot be stat'ed is skipped.
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::lstat(abs.c_str(), &st) != 0) continue;
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISREG(st.st_mode) ? DT_REG
                       : S_ISLNK(st.st_mode) ? DT_LNK
                                             : DT_FIFO;
            }
            if (type == DT_DIR) {
                // A folder one level past max_path_depth is reported and not entered, and the walk
                // goes on.
                if (dir.depth + 1 > limits.max_path_depth) {
                    push_warning_text(findings, "container.too_deep", rel, std::nullopt,
                                      "Folders are nested too deeply here; this folder was skipped");
                    continue;
                }
                stack.push_back({std::move(abs), std::move(rel), dir.depth + 1});
            } else if (type == DT_REG) {
                // The count is checked before each file is added, so the walk fails on file
                // max_files+1.
                if (files.size() >= limits.max_files)
                    return err(OdbError::too_many(fmt::format("{}: number of files", folder),
                                                  limits.max_files, "files"));
                files.push_back({std::move(rel), std::move(abs)});
            } else if (type == DT_LNK) {
                push_warning_text(
                    findings, "container.symlink", rel, std::nullopt,
                    "This is a shortcut (symbolic link) to somewhere else; it was not followed");
            }
        }
    }
    // readdir order is not fixed, so sorting makes the result, and therefore which duplicate build
    // keeps, repeatable. Absolute paths break ties between names that became equal after UTF-8
    // repair.
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) {
        return a.relative_path != b.relative_path ? a.relative_path < b.relative_path
                                                  : a.absolute_path < b.absolute_path;
    });
    return files;
}

Result<Container, OdbError> Container::open_folder_container(std::string_view folder,
                                                             const ContainerLimits& limits) {
    Diagnostics findings;
    auto files = open_folder(folder, limits, findings);
    // Walk errors are returned as they are; the walk's findings go into build with the folder as
    // origin.
    if (!files) return err(std::move(files).error());
    std::vector<RawEntry> entries;
    entries.reserve(files->size());
    for (auto& f : *files)
        entries.push_back({std::move(f.relative_path), DiskFile{std::move(f.absolute_path)}});
    return build(std::move(entries), ContainerSource::Folder, limits, std::move(findings), folder);
}

Result<Container, OdbError> Container::from_files(std::vector<MemoryFile> files,
                                                  const ContainerLimits& limits) {
    // The count is checked before any bytes are moved.
    if (files.size() > limits.max_files)
        return err(OdbError::too_many("number of files", limits.max_files, "files"));
    std::vector<RawEntry> entries;
    entries.reserve(files.size());
    for (auto& f : files) {
        // The size is read first because f.bytes is moved from on the next line. Each entry then
        // covers its whole shared buffer, from 0 to size.
        const std::uint64_t size = f.bytes.size();
        auto bytes = std::make_shared<const Bytes>(std::move(f.bytes));
        entries.push_back({std::move(f.name), ArchiveSlice{std::move(bytes), 0, size}});
    }
    // In-memory files have no folder path, so "files" names the origin of findings.
    return build(std::move(entries), ContainerSource::ProjectFiles, limits, {}, "files");
}

} // namespace tarvek::odb
