#pragma once
// Downloading a package: streamed to a partial file within the announced size, its SHA-256 digest
// compared, then given its final name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"
#include "update/config.h"
#include "update/error.h"
#include "update/files.h"
#include "update/http.h"

namespace tarvek::update {

using ProgressReporter = std::function<void(std::uint64_t received, std::uint64_t total)>;

// The target with its extension replaced by "partial" ("a.zip" -> "a.partial", "a" -> "a.partial").
std::filesystem::path partial_path(const std::filesystem::path& target);

// The verified package at `target`, and the descriptor it was written through (read position at its
// start), so that what is unpacked is exactly what was verified. Every failure removes the partial file.
Result<UniqueFd, UpdateError> download_package(const UpdateConfig& config, const NetOptions& options,
                                               const std::string& url, const std::string& sha256,
                                               std::uint64_t size, const std::filesystem::path& target,
                                               const ProgressReporter& progress);

// TMPDIR when set (and not empty), else /tmp.
std::filesystem::path system_temp_dir();

struct DownloadFolder {
    std::filesystem::path path;
    bool private_folder = false; // made for this download alone; removed afterwards
};

// "tarvek-update" in the temporary folder when it is a real folder of ours that nobody else can write;
// otherwise a fresh private folder beside it.
Result<DownloadFolder, UpdateError> prepare_download_folder(const std::filesystem::path& temp_dir);

} // namespace tarvek::update
