#pragma once
// Installing a package: unpack it into a staging folder beside the program, then move its files over
// the program's own one by one, setting each replaced one aside so that a failure part-way puts
// everything back.
//
// Call flow of the install worker:
//   prepare_download_folder -> download_package (verified, kept open)
//   FolderLock on the program folder
//   stage_package -> check_writable, extract_zip        (program folder untouched)
//   install_package -> set aside, move in, roll back on failure
//   download removed, MessageInstalled sent, wake()

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "update/config.h"
#include "update/error.h"
#include "update/files.h"
#include "update/http.h"
#include "update/state.h"

namespace tarvek::update {

inline constexpr std::uint64_t MAX_PACKAGE_ENTRIES = 50'000;
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = 4'294'967'296;

// What the install worker is given.
struct InstallJob {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    std::filesystem::path target_folder; // the folder holding the running program
    Version version;
    UpdateConfig config;
    NetOptions net;
    std::filesystem::path temp_dir; // empty: the system's temporary folder
};

// The body of the install worker: sends exactly one MessageInstalled.
void install_thread(UpdateSender sender, InstallJob job, std::function<void()> wake);

// The verified package: read through `fd`; `path` names it in messages.
struct PackageFile {
    int fd = -1;
    std::filesystem::path path;
};

struct StagedPackage {
    std::filesystem::path staging;
    std::filesystem::path program;
    std::vector<std::filesystem::path> files; // relative paths in archive order; folders not listed
};

// True when a file can be written in the folder (probe ".tarvek-write-test", removed at once).
bool check_writable(const std::filesystem::path& folder);

Result<StagedPackage, UpdateError> stage_package(const PackageFile& package,
                                                 const std::filesystem::path& program,
                                                 const std::string& version_text);

Result<std::vector<std::filesystem::path>, UpdateError> extract_zip(const PackageFile& package,
                                                                    const std::filesystem::path& staging);

Result<void, UpdateError> install_package(const StagedPackage& staged);

// The accepted relative name of a package entry ("a\b.txt" -> "a/b.txt"), or none when it would leave
// the folder (":" anywhere, a root, "." or "..", a NUL byte, no name at all).
std::optional<std::string> package_entry_name(std::string_view raw);

// The program folder's advisory lock: held by an install from staging to its end, so that a second
// instance starting meanwhile leaves the staging folder and set-aside files alone.
class FolderLock {
public:
    static Result<FolderLock, UpdateError> acquire(const std::filesystem::path& folder);
    // None when another holder has it (or the folder cannot be opened).
    static std::optional<FolderLock> try_acquire(const std::filesystem::path& folder);

private:
    explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

} // namespace tarvek::update
