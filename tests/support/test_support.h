#pragma once
// Helpers shared by the tests: where the real-world designs are and how to open them, scratch folders.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "base/result.h"
#include "odb/container/container.h"
#include "odb/read/design.h"

namespace tarvek::test {

// True in a build with AddressSanitizer (GCC and clang tell it apart): there timings mean nothing and
// code runs several times slower, so measurements run on smaller inputs.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// ../shared/data beside the project root, when it is there.
std::optional<std::filesystem::path> shared_data_dir();

// The folder of real designs below shared data, or nullopt.
std::optional<std::filesystem::path> shared_data(const std::string& sub);

// True when the environment variable CI is set (not empty, "0" or "false"): a CI run always has the
// real designs, so a data test that finds them missing fails there instead of skipping.
bool running_in_ci();

// A fresh folder under the system's temporary folder, removed when the object goes. Throws
// std::runtime_error (failing the test at once) when no folder can be made there.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes a file (creating its folders) and returns its full path.
    std::filesystem::path write(const std::string& rel, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);

// Every design below `root` that a data test walks: each .tgz and .zip file and each folder holding
// matrix/matrix, sorted by path.
std::vector<std::filesystem::path> design_sources(const std::filesystem::path& root);

// Every entry one level below each group folder of `root` (<group>/<design>) that is a folder, a .tgz
// or a .zip file, sorted by path.
std::vector<std::filesystem::path> grouped_designs(const std::filesystem::path& root);

// Opens a design as listed above: a folder as it stands, an archive from its bytes; default limits.
Result<odb::Container, odb::OdbError> open_design_source(const std::filesystem::path& source);

// The design at `source` opened whole (container, then the design), or the error text of the step
// that failed.
Result<odb::OdbDesign, std::string> open_odb_design(const std::filesystem::path& source);

// The container of the design at `source` (open_design_source) made once per test process, the same
// object to every caller after that, on any thread.
const Result<odb::Container, odb::OdbError>& cached_container(const std::filesystem::path& source);

// The design at `source` opened whole once per test process (open_odb_design), the same object to
// every caller after that, on any thread: the data tests check one reading of each real design instead
// of reading it again per test.
const Result<odb::OdbDesign, std::string>& cached_odb_design(const std::filesystem::path& source);

namespace detail {
// The value of (`type`, `key`) in the process-wide cache, made by `make` on the first request (other
// threads asking for it meanwhile wait); kept until the process ends.
std::shared_ptr<const void> cached_value(const std::type_info& type, const std::string& key,
                                         const std::function<std::shared_ptr<const void>()>& make);
} // namespace detail

// The value `make()` gives for `key`, made once per test process and shared by every later caller of
// the same type and key (see detail::cached_value). `make` must not assert: a failure belongs in the
// value, for each test to check.
template <class T, class Make> const T& process_cached(const std::string& key, Make make) {
    const std::shared_ptr<const void> value = detail::cached_value(
        typeid(T), key, [&] { return std::shared_ptr<const void>(std::make_shared<const T>(make())); });
    return *static_cast<const T*>(value.get());
}

// The key of a design source in the process-wide cache: its full path.
std::string source_key(const std::filesystem::path& source);

} // namespace tarvek::test

// Skips the current test with a reason when the real-world data is not there; fails it instead in CI.
#define TARVEK_REQUIRE_DATA(var, sub)                                                                        \
    auto var##_opt = ::tarvek::test::shared_data(sub);                                                       \
    if (!var##_opt) {                                                                                        \
        if (::tarvek::test::running_in_ci())                                                                 \
            GTEST_FAIL() << "real-world data not found in CI: ../shared/data/" << (sub);                     \
        GTEST_SKIP() << "real-world data not found: ../shared/data/" << (sub);                               \
    }                                                                                                        \
    const std::filesystem::path var = *var##_opt
