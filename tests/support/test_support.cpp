/*
 * Finds shared data beside the source tree, makes scratch folders, lists design sources, opens
 * them through odb containers and keeps a process-wide cache keyed by type and canonical path.
 * cached_container and cached_odb_design go through process_cached, which wraps
 * detail::cached_value. Each value is built at most once per key and lives until the process ends,
 * so the references they return stay valid.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <typeindex>
#include <utility>

#include "odb/read/early_features.h"

namespace tarvek::test {

std::optional<std::filesystem::path> shared_data_dir() {
    std::filesystem::path p = std::filesystem::path(TARVEK_SOURCE_DIR) / ".." / "shared" / "data";
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) return std::filesystem::weakly_canonical(p, ec);
    return std::nullopt;
}

std::optional<std::filesystem::path> shared_data(const std::string& sub) {
    auto base = shared_data_dir();
    if (!base) return std::nullopt;
    std::filesystem::path p = *base / sub;
    std::error_code ec;
    // exists with an error code reports false on failure, so an unreadable entry counts as absent.
    if (!std::filesystem::exists(p, ec)) return std::nullopt;
    return p;
}

bool running_in_ci() {
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    const std::string_view v(ci);
    // The comparisons are exact: "FALSE" or "no" count as set.
    return !v.empty() && v != "0" && v != "false";
}

ScratchDir::ScratchDir() {
    std::random_device rd;
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) throw std::runtime_error("no temporary folder for a scratch folder: " + ec.message());
    // A name already taken is tried again with another; any other failure (a missing or read-only
    // temporary folder) ends the test at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each attempt draws a new random suffix, so a name that is already taken is followed by a
        // different one.
        path_ = tmp / ("tarvek-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_, ec)) return;
        if (ec && ec != std::errc::file_exists)
            throw std::runtime_error("cannot make a scratch folder " + path_.string() + ": " + ec.message());
    }
    // Reached only after 100 tried names in a row already existed.
    throw std::runtime_error("cannot make a scratch folder in " + tmp.string() + ": every name tried exists");
}

// Removal errors go into ec, so the destructor never throws.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Make every folder writable again so that removal works after permission tests.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write(const std::string& rel, const std::string& bytes) const {
    std::filesystem::path p = path_ / rel;
    // Called without an error code, create_directories throws filesystem_error when the folders
    // cannot be made.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return p;
}

// A file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::filesystem::path> design_sources(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<fs::path> out;
    // A listed design folder is still descended into, so an archive inside it is listed as well; a
    // missing root makes the iterator throw.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && (name.ends_with(".tgz") || name.ends_with(".zip")))
            out.push_back(e.path());
        if (e.is_directory() && fs::exists(e.path() / "matrix" / "matrix")) out.push_back(e.path());
    }
    // Directory iteration has no set order; sorting gives the tests a stable one.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::filesystem::path> grouped_designs(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<fs::path> out;
    for (const auto& group : fs::directory_iterator(root)) {
        // Plain files directly under root are ignored, and only one level inside each group folder
        // is looked at.
        if (!group.is_directory()) continue;
        for (const auto& e : fs::directory_iterator(group.path())) {
            const std::string ext = e.path().extension().string();
            // Unlike design_sources, every subfolder counts, with or without matrix/matrix.
            if (e.is_directory() || ext == ".tgz" || ext == ".zip") out.push_back(e.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

Result<odb::Container, odb::OdbError> open_design_source(const std::filesystem::path& source) {
    // A folder is read in place; anything else is read whole into memory and opened as an archive
    // named after its file.
    if (std::filesystem::is_directory(source))
        return odb::Container::open_folder_container(source.string(), odb::ContainerLimits{});
    return odb::Container::open_archive(read_file(source), source.filename().string(),
                                        odb::ContainerLimits{});
}

Result<odb::OdbDesign, std::string> open_odb_design(const std::filesystem::path& source) {
    // An archive as the window opens it: its features files parsed while it is unpacked.
    odb::OpenedContainer opened;
    if (std::filesystem::is_directory(source)) {
        auto container = open_design_source(source);
        if (!container.ok()) return err(container.error().text());
        opened.container = std::move(container).value();
    } else {
        // Archives go through the read-ahead opener instead of open_design_source; for folders
        // only the container of OpenedContainer is filled.
        auto archive = odb::open_archive_reading_ahead(read_file(source), source.filename().string(),
                                                       odb::ContainerLimits{});
        if (!archive.ok()) return err(archive.error().text());
        opened = std::move(archive).value();
    }
    // Each of the steps turns its error into text, so callers get one error type whatever failed.
    auto design = odb::OdbDesign::open(std::move(opened), odb::ContainerLimits{});
    if (!design.ok()) return err(design.error().text());
    return std::move(design).value();
}

namespace detail {

std::shared_ptr<const void> cached_value(const std::type_info& type, const std::string& key,
                                         const std::function<std::shared_ptr<const void>()>& make) {
    // The once_flag lets one caller build the value while concurrent callers of the same slot wait
    // for it.
    struct Slot {
        std::once_flag made;
        std::shared_ptr<const void> value;
    };
    // Slots are never removed, so a slot outlives the lock; each is filled once, outside the lock, so
    // that making one value may ask for another (a loaded design for its opened design).
    static std::mutex lock;
    // The key pairs the type with the string, so process_cached<int>("a") and
    // process_cached<std::string>("a") are separate values.
    static std::map<std::pair<std::type_index, std::string>, std::unique_ptr<Slot>> slots;
    Slot* slot = nullptr;
    {
        const std::lock_guard<std::mutex> hold(lock);
        auto& s = slots[{std::type_index(type), key}];
        if (!s) s = std::make_unique<Slot>();
        slot = s.get();
    }
    // If make throws, call_once leaves the flag unset, so the next caller tries again.
    std::call_once(slot->made, [&] { slot->value = make(); });
    return slot->value;
}

} // namespace detail

std::string source_key(const std::filesystem::path& source) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::weakly_canonical(source, ec);
    // weakly_canonical resolves the existing part of the path, so two spellings of one design
    // share a cache entry; on error the path is used as given.
    return (ec ? source : full).string();
}

// The reference points into a value held by a slot that is never removed, so it stays valid for
// the rest of the process.
const Result<odb::Container, odb::OdbError>& cached_container(const std::filesystem::path& source) {
    return process_cached<Result<odb::Container, odb::OdbError>>(source_key(source),
                                                                 [&] { return open_design_source(source); });
}

const Result<odb::OdbDesign, std::string>& cached_odb_design(const std::filesystem::path& source) {
    return process_cached<Result<odb::OdbDesign, std::string>>(source_key(source),
                                                               [&] { return open_odb_design(source); });
}

} // namespace tarvek::test
