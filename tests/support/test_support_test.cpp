// The test helpers themselves: a data test finding no real designs fails in CI, a scratch folder
// that cannot be made fails the test at once, and the process-wide cache makes each value once.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarvek::test {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(TestSupport, CiIsSetByAnyValueButEmptyZeroAndFalse) {
    const struct {
        const char* value;
        bool ci;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"false", false}, {"true", true}, {"1", true}};
    for (const auto& c : cases) {
        EnvVar ci("CI", c.value);
        EXPECT_EQ(running_in_ci(), c.ci) << (c.value ? c.value : "(unset)");
    }
}

void require_missing_data() {
    TARVEK_REQUIRE_DATA(dir, "no-such-folder-of-designs");
    FAIL() << "found " << dir;
}

TEST(TestSupport, MissingDataFailsInCi) {
    EnvVar ci("CI", "true");
    EXPECT_FATAL_FAILURE(require_missing_data(), "real-world data not found in CI");
}

TEST(TestSupport, ScratchDirFailsAtOnceWithoutATemporaryFolder) {
    ScratchDir outer;
    const std::string file = outer.write("not-a-folder", "x").string();
    for (const std::string& tmp : {outer.path().string() + "/missing", file}) {
        EnvVar env("TMPDIR", tmp.c_str());
        EXPECT_THROW(ScratchDir{}, std::runtime_error) << tmp;
    }
    EnvVar env("TMPDIR", outer.path().string().c_str());
    ScratchDir inner;
    EXPECT_EQ(inner.path().parent_path(), outer.path());
}

// Concurrent callers of one key get one value made once; another key or another type is another value,
// and a value may ask for another while it is made.
TEST(TestSupport, ProcessCacheMakesEachValueOnce) {
    std::atomic<int> made{0};
    auto make = [&] {
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // late enough for the others to wait
        return std::string("value");
    };
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &process_cached<std::string>("cache-test-a", make); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(made.load(), 1);
    for (const std::string* s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(*seen[0], "value");

    EXPECT_NE(&process_cached<std::string>("cache-test-b", make), seen[0]);
    EXPECT_EQ(made.load(), 2);
    const int& nested = process_cached<int>("cache-test-a", [] {
        return int(process_cached<std::string>("cache-test-c", [] { return std::string("abc"); }).size());
    });
    EXPECT_EQ(nested, 3);
    EXPECT_EQ(made.load(), 2);
}

} // namespace
} // namespace tarvek::test
