#include "app/shell/storage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace tarvek::app {

std::optional<std::string> Storage::get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void Storage::set(const std::string& key, std::string value) {
    values_[key] = std::move(value);
}

void Storage::remove(const std::string& key) {
    values_.erase(key);
}

std::filesystem::path Storage::default_file() {
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::filesystem::path(h) / ".local" / "share";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return base / "tarvekpp" / "state.json";
}

Storage Storage::load(const std::filesystem::path& file) {
    Storage s;
    std::ifstream in(file, std::ios::binary);
    if (!in) return s;
    // The file holds window geometry, settings and preferences: a few kilobytes. A huge one is not ours.
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(file, ec); !ec && size > kMaxStateFileSize) {
        std::fprintf(stderr, "tarvekpp: ignoring oversized window state in %s\n", file.c_str());
        return s;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        std::fprintf(stderr, "tarvekpp: ignoring unreadable window state in %s\n", file.c_str());
        return s;
    }
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.value().is_string()) s.values_[it.key()] = it.value().get<std::string>();
    return s;
}

bool write_file_atomic(const std::filesystem::path& file, const std::string& data, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::string tmp = file.string() + ".tmp-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return fail("cannot create " + tmp);
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail("cannot write " + tmp);
        }
        done += std::size_t(n);
    }
    ::fchmod(fd, 0644);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return fail("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return fail("cannot replace " + file.string());
    }
    return true;
}

bool Storage::save(const std::filesystem::path& file, std::string* error) const {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : values_)
        j[k] = v;
    return write_file_atomic(file, j.dump(1) + "\n", error);
}

} // namespace tarvek::app
