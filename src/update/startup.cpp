/*
 * Runs once at program start. It records the running version and reports the previous one when
 * that was older, clears an earlier install's leftovers from the program folder when no install
 * holds its lock, and starts an update check when automatic checks are on and enough time has
 * passed. It also finds the running executable, restarts it, and opens http or https addresses
 * with xdg-open. Each child is started with posix_spawn and reaped by a detached thread.
 */
#include "update/startup.h"

#include <cerrno>
#include <thread>

#include <curl/curl.h>
#include <dirent.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/plural.h"
#include "base/text.h"
#include "update/install.h"
#include "update/log.h"

extern char** environ;

namespace tarvek::update {

namespace fs = std::filesystem;

std::optional<std::string> record_run_version(UpdatePrefs& prefs, const std::string& running) {
    // The running version is stored unconditionally. The previous one is returned only when both
    // parse and it compares strictly older, so a first run, an unparseable value or a downgrade
    // returns none.
    std::optional<std::string> before = std::exchange(prefs.last_run_version, running);
    if (!before) return std::nullopt;
    const auto old_v = parse_version(*before);
    const auto new_v = parse_version(running);
    if (old_v && new_v && compare_versions(*old_v, *new_v) < 0) return before;
    return std::nullopt;
}

void remove_leftovers(const fs::path& folder, int depth, std::uint64_t& counter) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const fs::path path = folder / std::string(name);
        // When the file system leaves d_type unknown, lstat decides, so a link to a folder counts
        // as a file and is never descended into.
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            is_dir = S_ISDIR(st.st_mode);
        }
        if (!is_dir) {
            if (name.ends_with(".tarvek-old") && ::unlink(path.c_str()) == 0) ++counter;
        } else if (depth == 0 && name.starts_with(".update-")) {
            std::error_code ec;
            fs::remove_all(path, ec);
            if (!ec) ++counter;
        } else if (depth < 8) {
            remove_leftovers(path, depth + 1, counter);
        }
    }
    ::closedir(dir);
}

std::optional<std::string> updater_startup(UpdateState& state, UpdatePrefs& prefs) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return updater_startup_at(state, prefs,
                              s < 0 ? std::nullopt : std::optional<std::uint64_t>(std::uint64_t(s)));
}

std::optional<std::string> updater_startup_at(UpdateState& state, UpdatePrefs& prefs,
                                              std::optional<std::uint64_t> now_seconds) {
    auto older = record_run_version(prefs, state.config.version);
    if (state.program && state.program->has_parent_path() && !state.program->parent_path().empty()) {
        const fs::path folder = state.program->parent_path();
        // Another instance installing right now owns these files until it is done.
        if (auto lock = FolderLock::try_acquire(folder)) {
            std::uint64_t counter = 0;
            remove_leftovers(folder, 0, counter);
            if (counter > 0)
                log_record(LogLevel::Info, LOG_CHECKER,
                           fmt::format("update: removed {} {} left by the last update", counter,
                                       count_noun(counter, "file", "files")));
        }
    }
    if (now_seconds && prefs.auto_check) {
        // A clock behind the last check counts as no time passed. For example, last_check 1000 and
        // now 900 give 0.
        const std::uint64_t passed = *now_seconds > prefs.last_check ? *now_seconds - prefs.last_check : 0;
        if (passed >= SECONDS_BETWEEN_CHECKS) start_check(state, prefs, false);
    }
    return older;
}

Result<fs::path, UpdateError> program_path() {
    std::error_code ec;
    // Relies on the Linux /proc file system.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return err(UpdateError::install_failed(ec.message()));
    return p;
}

namespace {

// Starts a process with an argument vector; the child is reaped by a detached thread.
int spawn(const char* file, bool search_path, const std::vector<std::string>& argv_text) {
    std::vector<char*> argv;
    for (const std::string& a : argv_text)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH (used for xdg-open); posix_spawn takes the exact path (used for
    // the restart). A nonzero return is an errno value.
    const int rc = search_path ? ::posix_spawnp(&pid, file, nullptr, nullptr, argv.data(), environ)
                               : ::posix_spawn(&pid, file, nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return rc;
    // Creating the thread can throw. The child is already running, so the spawn still counts as a
    // success.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a reaper the finished child stays a zombie until this program ends.
    }
    return 0;
}

} // namespace

Result<void, UpdateError> restart_program(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (const int rc = spawn(program.c_str(), false, argv); rc != 0)
        return err(UpdateError::file(program.string(), rc));
    return {};
}

Result<void, std::string> open_web_address(const std::string& address) {
    const std::string refused = fmt::format("{} is not a web address", address);
    if (address.find('\0') != std::string::npos) return err(refused);
    CURLU* u = curl_url();
    if (!u) return err(refused);
    char* scheme = nullptr;
    const bool parsed = curl_url_set(u, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
                        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    const std::string s = scheme ? scheme : "";
    curl_free(scheme);
    curl_url_cleanup(u);
    // Only web addresses: a file:// or custom scheme from the manifest must not open anything local.
    if (!parsed || (s != "http" && s != "https")) return err(refused);
    if (!starts_with_ignore_case(address, "http://") && !starts_with_ignore_case(address, "https://"))
        return err(refused);
    if (const int rc = spawn("xdg-open", true, {"xdg-open", address}); rc != 0)
        return err(fmt::format("xdg-open: {}", os_error_text(rc)));
    return {};
}

} // namespace tarvek::update
