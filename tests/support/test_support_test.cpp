// The test helpers themselves: a data test finding no real designs fails in CI, and a scratch folder
// that cannot be made fails the test at once.

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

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

} // namespace
} // namespace tarvek::test
