// The start-up step: version record, leftovers, the daily check; the program's path and restart.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "update/install.h"
#include "update/log.h"
#include "update/startup.h"
#include "update_test_support.h"

namespace tarvek::update {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::write_bytes;

// record_run_version always stores the current version, and the cases show when it returns the
// earlier one: only when that earlier string parses and is lower than "2.1.3". It comes back
// exactly as stored, so " v2.0.9 " keeps its spaces and prefix. "2.1.3-rc.1" counts as lower. An
// equal, a higher, a missing or an unparseable earlier value gives nothing.
TEST(StartupTest, RecordsRunVersion) {
    struct Case {
        std::optional<std::string> before;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {"2.0.9", "2.0.9"},       {"2.1.3", std::nullopt},
        {"3.0.0", std::nullopt},      {" v2.0.9 ", " v2.0.9 "}, {"junk", std::nullopt},
        {"2.1.3-rc.1", "2.1.3-rc.1"},
    };
    for (const Case& c : cases) {
        UpdatePrefs p;
        p.last_run_version = c.before;
        // The earlier value is streamed so that a failing case names itself.
        EXPECT_EQ(record_run_version(p, "2.1.3"), c.answer) << c.before.value_or("(none)");
        EXPECT_EQ(p.last_run_version, "2.1.3");
    }
    UpdatePrefs p;
    p.last_run_version = "2.0.0";
    // An unparseable current version returns nothing but is still stored.
    EXPECT_EQ(record_run_version(p, "broken"), std::nullopt);
    EXPECT_EQ(p.last_run_version, "broken");
}

// remove_leftovers deletes "*.tarvek-old" files down to eight folders below the program folder,
// and a ".update-*" folder only at the top. It keeps folders that carry the suffix and never walks
// through a linked folder. The counter receives how many entries went.
TEST(StartupTest, RemovesLeftoversEightLevelsDown) {
    tarvek::test::ScratchDir dir;
    const fs::path prog = dir.path() / "prog";
    fs::path deep = prog;
    // Level i puts x at prog/d1/…/di, so i == 9 lies nine folders down and must survive.
    for (int i = 1; i <= 9; ++i) {
        deep /= "d" + std::to_string(i);
        write_bytes(deep / "x.tarvek-old", "old");
    }
    write_bytes(prog / "viewer.tarvek-old", "old");
    write_bytes(prog / "viewer", "new");
    write_bytes(prog / ".update-2.2.0" / "viewer", "staged");
    write_bytes(prog / "d1" / ".update-2.2.0" / "keep", "k");
    // A directory with the suffix must stay; only files and links are removed.
    fs::create_directories(prog / "folder.tarvek-old");
    // A link into another folder is not followed.
    write_bytes(dir.path() / "outside" / "y.tarvek-old", "theirs");
    fs::create_directory_symlink(dir.path() / "outside", prog / "link");
    // A link to nothing: fs::exists follows links and is false here already, so the check below
    // uses is_symlink.
    fs::create_symlink(dir.path() / "nowhere", prog / "dangling.tarvek-old");

    // Passed by reference; remove_leftovers adds each removal to it.
    std::uint64_t counter = 0;
    remove_leftovers(prog, 0, counter);
    EXPECT_FALSE(fs::exists(prog / "viewer.tarvek-old"));
    EXPECT_TRUE(fs::exists(prog / "viewer"));
    EXPECT_FALSE(fs::exists(prog / ".update-2.2.0"));
    EXPECT_TRUE(fs::exists(prog / "d1" / ".update-2.2.0" / "keep"));
    EXPECT_TRUE(fs::exists(prog / "folder.tarvek-old"));
    EXPECT_TRUE(fs::exists(dir.path() / "outside" / "y.tarvek-old"));
    EXPECT_FALSE(fs::is_symlink(prog / "dangling.tarvek-old"));
    fs::path p = prog;
    for (int i = 1; i <= 9; ++i) {
        p /= "d" + std::to_string(i);
        EXPECT_EQ(fs::exists(p / "x.tarvek-old"), i == 9) << "level " << i;
    }
    // viewer, the staging folder, eight levels of x, the dangling link.
    EXPECT_EQ(counter, 11u);
}

// While another holder has the FolderLock on the program folder, the start-up step must not touch
// leftovers. Once the lock is released, it cleans up and logs one summary record.
TEST(StartupTest, StartupStepLogsCleanupAndSkipsWhileAnInstallHoldsTheFolder) {
    tarvek::test::ScratchDir dir;
    const fs::path prog = dir.path() / "prog";
    write_bytes(prog / "viewer.tarvek-old", "old");
    UpdateState s;
    s.program = prog / "viewer";
    UpdatePrefs p;
    // Keeps the start-up step from starting a check, so no worker runs here.
    p.auto_check = false;
    {
        auto held = FolderLock::acquire(prog);
        ASSERT_TRUE(held);
        // Nothing is returned here; no earlier run version was recorded.
        EXPECT_EQ(updater_startup_at(s, p, 100), std::nullopt);
        EXPECT_TRUE(fs::exists(prog / "viewer.tarvek-old"));
    }
    std::vector<std::string> records;
    set_log_sink([&](LogLevel, std::string_view target, std::string_view text) {
        EXPECT_EQ(target, "tarvek_update::checker");
        records.emplace_back(text);
    });
    p.last_run_version = "2.0.0";
    // The lock went out of scope at the block's end, so this call cleans up and returns the
    // recorded earlier version.
    EXPECT_EQ(updater_startup_at(s, p, 100), "2.0.0");
    // Resetting the sink stops later logging from writing into this test's vector after it is
    // gone.
    set_log_sink({});
    EXPECT_FALSE(fs::exists(prog / "viewer.tarvek-old"));
    EXPECT_EQ(records, std::vector<std::string>{"update: removed 1 file left by the last update"});
}

// Whether the start-up step starts a check, for a clock and the last check's time.
bool starts_check(std::optional<std::uint64_t> now, std::uint64_t last_check, bool auto_check) {
    // The base URL points at loopback port 1, where a check can only fail.
    UpdateState s;
    s.config.base_url = "http://127.0.0.1:1/brevane/tarvekpp/updates";
    s.config.keys = {"k"};
    UpdatePrefs p;
    p.auto_check = auto_check;
    p.last_check = last_check;
    (void)updater_startup_at(s, p, now);
    // Read at once: a started check shows as StatusChecking before any poll.
    const bool started = std::holds_alternative<StatusChecking>(s.status);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // poll_update drops the receiver when the worker's channel closes, so this waits for the
    // worker to finish, up to ten seconds.
    while (s.receiver && std::chrono::steady_clock::now() < deadline) {
        poll_update(s, p);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (started) {
        // An automatic check's failure ends quietly.
        EXPECT_EQ(s.status, UpdateStatus(StatusIdle{}));
        EXPECT_FALSE(s.manual);
    }
    return started;
}

// A check starts only with a clock, auto_check on, and now − last_check ≥ 86 400. With t fixed, 86
// 399 seconds is too soon and 86 400 is enough. A last check 5 s in the future, where now −
// last_check would be negative, does not start one. last_check 0 is far enough in the past.
TEST(StartupTest, DailyGate) {
    const std::uint64_t t = 1'800'000'000;
    EXPECT_FALSE(starts_check(t, t - 86'399, true));
    EXPECT_TRUE(starts_check(t, t - 86'400, true));
    EXPECT_FALSE(starts_check(t, t + 5, true));
    EXPECT_FALSE(starts_check(t, 0, false));
    EXPECT_FALSE(starts_check(std::nullopt, 0, true));
    EXPECT_TRUE(starts_check(t, 0, true));
}

TEST(StartupTest, ProgramPath) {
    const auto p = program_path();
    ASSERT_TRUE(p);
    // The running executable here is the test binary itself.
    EXPECT_EQ(p->filename(), "tarvek_update_tests");
}

// The script prints its argument count and then each argument on its own line. It writes a
// temporary file and renames it, so "out" only appears once complete. The spaced path checks that
// arguments are not split; the empty list checks that none are added.
TEST(StartupTest, RestartPassesExactlyTheArguments) {
    tarvek::test::ScratchDir dir;
    const fs::path script = dir.path() / "prog";
    const fs::path out = dir.path() / "out";
    write_bytes(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out.string() + ".tmp' && mv '" +
                            out.string() + ".tmp' '" + out.string() + "'\n");
    // Makes the script executable by its owner.
    fs::permissions(script, fs::perms::owner_all);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/path/with space/b.tarvekpp"}, std::vector<std::string>{}}) {
        // Clears the previous round's output so the wait below sees only this run.
        fs::remove(out);
        ASSERT_TRUE(restart_program(script, args));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string expected = std::to_string(args.size()) + "\n";
        for (const auto& a : args)
            expected += a + "\n";
        EXPECT_EQ(read_bytes(out), expected);
    }
    // A missing program is reported as install_failed with the path and the system's error text.
    const auto missing = restart_program(dir.path() / "missing", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              UpdateError::install_failed((dir.path() / "missing").string() + ": No such file or directory"));
}

// Each of these, whether another scheme, an option-like word, a relative name or an empty string,
// must be refused.
TEST(StartupTest, WhatIsNewOpensOnlyWebAddresses) {
    for (const char* bad :
         {"file:///etc/passwd", "-e", "javascript:alert(1)", "ssh://host", "notes.html", ""})
        EXPECT_FALSE(open_web_address(bad)) << bad;
}

} // namespace
} // namespace tarvek::update
