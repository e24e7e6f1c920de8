// The update state: what each worker message does to the status, and the buttons' rules.

#include <gtest/gtest.h>

#include "update/log.h"
#include "update/state.h"

namespace tarvek::update {
namespace {

// parse_version is dereferenced, so the string must parse; a leading "v" is accepted.
UpdateOffer offer(const char* version, bool below_min = false) {
    UpdateOffer o;
    o.version = *parse_version(version);
    o.size = 100;
    o.url = "https://h/p.zip";
    o.below_min_supported = below_min;
    return o;
}

// Wires the state to a fresh channel and keeps the sender. Resetting the sender closes the
// channel, as a finished worker would.
struct Fake {
    UpdateState state;
    UpdatePrefs prefs;
    std::optional<UpdateSender> sender;
    explicit Fake(UpdateStatus status, bool manual = false) {
        state.status = std::move(status);
        state.manual = manual;
        UpdateChannel ch = make_update_channel();
        sender.emplace(std::move(ch.sender));
        state.receiver.emplace(std::move(ch.receiver));
    }
};

// Each case queues messages, optionally closes the channel, then polls once at time 1 000 000.
// Skipping applies only to automatic checks, and it matches by version, so "v2.2.0" equals
// "2.2.0". It does not hide offers below the minimum or pre-releases of the skipped version. A
// closed channel with no outcome while checking or downloading means the worker died.
TEST(PollUpdateTest, TransitionTable) {
    const UpdateError err = UpdateError::network("host not found");
    struct Case {
        const char* what;
        UpdateStatus from;
        bool manual;
        std::optional<std::string> skipped;
        std::vector<UpdateMessage> messages;
        bool close;
        UpdateStatus to;
    };
    const Case cases[] = {
        {"manual, no newer",
         StatusChecking{},
         true,
         {},
         {MessageCheckOutcome{NoNewerRelease{}}},
         true,
         StatusUpToDate{}},
        {"automatic, no newer",
         StatusChecking{},
         false,
         {},
         {MessageCheckOutcome{NoNewerRelease{}}},
         true,
         StatusIdle{}},
        {"manual, error", StatusChecking{}, true, {}, {MessageCheckOutcome{err}}, true, StatusFailed{err}},
        {"automatic, error", StatusChecking{}, false, {}, {MessageCheckOutcome{err}}, true, StatusIdle{}},
        {"automatic, offer",
         StatusChecking{},
         false,
         {},
         {MessageCheckOutcome{offer("2.2.0")}},
         true,
         StatusAvailable{offer("2.2.0")}},
        {"automatic, skipped offer",
         StatusChecking{},
         false,
         "2.2.0",
         {MessageCheckOutcome{offer("v2.2.0")}},
         true,
         StatusIdle{}},
        {"automatic, skipped offer below the minimum",
         StatusChecking{},
         false,
         "2.2.0",
         {MessageCheckOutcome{offer("2.2.0", true)}},
         true,
         StatusAvailable{offer("2.2.0", true)}},
        {"automatic, pre-release of a skipped version",
         StatusChecking{},
         false,
         "2.2.0",
         {MessageCheckOutcome{offer("2.2.0-rc.1")}},
         true,
         StatusAvailable{offer("2.2.0-rc.1")}},
        {"manual, skipped offer",
         StatusChecking{},
         true,
         "2.2.0",
         {MessageCheckOutcome{offer("2.2.0")}},
         true,
         StatusAvailable{offer("2.2.0")}},
        {"progress",
         StatusDownloading{*parse_version("2.2.0"), 0, 100},
         true,
         {},
         {MessageProgress{40, 100}},
         false,
         StatusDownloading{*parse_version("2.2.0"), 40, 100}},
        {"progress when not downloading",
         StatusIdle{},
         true,
         {},
         {MessageProgress{40, 100}},
         false,
         StatusIdle{}},
        {"progress then installed",
         StatusDownloading{*parse_version("2.2.0"), 0, 100},
         true,
         {},
         {MessageProgress{40, 100}, MessageProgress{100, 100}, MessageInstalled{*parse_version("2.2.0")}},
         true,
         StatusInstalled{*parse_version("2.2.0")}},
        {"install failed",
         StatusDownloading{*parse_version("2.2.0"), 0, 100},
         false,
         {},
         {MessageInstalled{UpdateError::checksum()}},
         true,
         StatusFailed{UpdateError::checksum()}},
        {"check worker died",
         StatusChecking{},
         false,
         {},
         {},
         true,
         StatusFailed{UpdateError::install_failed("the update stopped unexpectedly")}},
        {"install worker died",
         StatusDownloading{*parse_version("2.2.0"), 5, 100},
         false,
         {},
         {},
         true,
         StatusFailed{UpdateError::install_failed("the update stopped unexpectedly")}},
        {"closed while something else shows", StatusUpToDate{}, false, {}, {}, true, StatusUpToDate{}},
        {"nothing yet", StatusChecking{}, false, {}, {}, false, StatusChecking{}},
    };
    // Each case gets its own Fake, so no state carries over.
    for (const Case& c : cases) {
        Fake f(c.from, c.manual);
        f.prefs.skipped = c.skipped;
        // A sentinel that shows whether the poll wrote a new check time.
        f.prefs.last_check = 7;
        bool has_outcome = false;
        for (const UpdateMessage& m : c.messages) {
            has_outcome |= std::holds_alternative<MessageCheckOutcome>(m);
            // Sending succeeds while the receiver is alive.
            ASSERT_TRUE(f.sender->send(m));
        }
        if (c.close) f.sender.reset();
        // One poll drains every queued message; "progress then installed" relies on all three
        // being handled.
        poll_update_at(f.state, f.prefs, 1'000'000);
        EXPECT_EQ(f.state.status, c.to) << c.what;
        // The receiver is dropped only when the channel closed.
        EXPECT_EQ(f.state.receiver.has_value(), !c.close) << c.what;
        // Only a check outcome updates last_check; progress and install messages leave 7.
        EXPECT_EQ(f.prefs.last_check, has_outcome ? 1'000'000u : 7u) << c.what;
    }
}

// An automatic check's error becomes Idle. The error text is logged once at Info level under the
// checker target.
TEST(PollUpdateTest, AutomaticFailureIsLoggedOnly) {
    std::vector<std::string> records;
    set_log_sink([&](LogLevel level, std::string_view target, std::string_view text) {
        EXPECT_EQ(level, LogLevel::Info);
        EXPECT_EQ(target, "tarvek_update::checker");
        records.emplace_back(text);
    });
    Fake f(StatusChecking{}, false);
    f.sender->send(MessageCheckOutcome{UpdateError::bad_signature()});
    poll_update(f.state, f.prefs);
    set_log_sink({});
    EXPECT_EQ(f.state.status, UpdateStatus(StatusIdle{}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0],
              "update check: The update could not be verified: its signature does not match. Nothing "
              "was changed.");
    // poll_update takes the wall clock, so last_check becomes a current Unix time in seconds.
    EXPECT_GT(f.prefs.last_check, 1'700'000'000u);
}

// With no receiver, poll_update leaves status and last_check alone.
TEST(PollUpdateTest, WithoutReceiverNothingHappens) {
    UpdateState s;
    UpdatePrefs p;
    s.status = StatusChecking{};
    poll_update(s, p);
    EXPECT_EQ(s.status, UpdateStatus(StatusChecking{}));
    EXPECT_EQ(p.last_check, 0u);
}

// skip_version stores the offer's version without its "v" and returns to Idle. From Failed it also
// goes Idle but leaves the stored value as it was.
TEST(UpdateButtonsTest, SkipAndDismiss) {
    UpdateState s;
    std::optional<std::string> skipped;
    s.status = StatusAvailable{offer("v2.2.0")};
    skip_version(s, skipped);
    EXPECT_EQ(skipped, "2.2.0");
    EXPECT_EQ(s.status, UpdateStatus(StatusIdle{}));
    s.status = StatusFailed{UpdateError::checksum()};
    skip_version(s, skipped);
    EXPECT_EQ(skipped, "2.2.0");
    EXPECT_EQ(s.status, UpdateStatus(StatusIdle{}));

    // Dismiss clears only the finished states shown to the user; busy states and Installed stay.
    const std::pair<UpdateStatus, bool> dismiss[] = {
        {StatusAvailable{offer("2.2.0")}, true},
        {StatusFailed{UpdateError::checksum()}, true},
        {StatusUpToDate{}, true},
        {StatusChecking{}, false},
        {StatusDownloading{}, false},
        {StatusInstalled{}, false},
    };
    for (const auto& [from, to_idle] : dismiss) {
        s.status = from;
        dismiss_update(s);
        EXPECT_EQ(s.status, to_idle ? UpdateStatus(StatusIdle{}) : from);
    }
}

// start_check needs both a base URL and at least one key, and refuses while a check or download
// runs. A refusal leaves the status and starts no worker.
TEST(StartCheckTest, RefusesWhenNotSetUpOrBusy) {
    UpdateState s;
    UpdatePrefs p;
    // Cleared explicitly so the case does not depend on the default.
    s.config.base_url.clear();
    s.config.keys = {"k"};
    s.status = StatusFailed{UpdateError::checksum()};
    start_check(s, p, true);
    EXPECT_EQ(s.status, UpdateStatus(StatusFailed{UpdateError::checksum()}));
    EXPECT_FALSE(s.receiver);
    s.config.base_url = "http://127.0.0.1:1/brevane/tarvekpp/updates";
    s.config.keys.clear();
    start_check(s, p, true);
    EXPECT_FALSE(s.receiver);

    s.config.keys = {"k"};
    for (UpdateStatus busy : {UpdateStatus(StatusChecking{}), UpdateStatus(StatusDownloading{})}) {
        s.status = busy;
        start_check(s, p, true);
        EXPECT_EQ(s.status, busy);
        EXPECT_FALSE(s.receiver);
    }
}

// Runs the real check worker against an unreachable address: a manual check ends in a network
// failure. wake fires once, and the check time is recorded.
TEST(StartCheckTest, RunsWorkerToItsOutcome) {
    UpdateState s;
    UpdatePrefs p;
    s.config.base_url = "http://127.0.0.1:1/brevane/tarvekpp/updates"; // nothing listens there
    s.config.keys = {"k"};
    // Atomic, since the wake callback may run on the worker's thread.
    std::atomic<int> wakes = 0;
    s.wake = [&wakes] { ++wakes; };
    // A check may start from Installed; only Checking and Downloading block it.
    s.status = StatusInstalled{};
    start_check(s, p, true);
    EXPECT_EQ(s.status, UpdateStatus(StatusChecking{}));
    EXPECT_TRUE(s.manual);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.receiver && std::chrono::steady_clock::now() < deadline) {
        poll_update(s, p);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(s.status, UpdateStatus(StatusFailed{UpdateError::network("connection failed")}));
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_GT(p.last_check, 0u);
}

// start_install does nothing without an offer. With an offer, both an empty program path and "/"
// count as an unknown folder and fail.
TEST(StartInstallTest, NeedsOfferAndProgramFolder) {
    UpdateState s;
    start_install(s);
    EXPECT_EQ(s.status, UpdateStatus(StatusIdle{}));
    s.status = StatusAvailable{offer("2.2.0")};
    start_install(s);
    EXPECT_EQ(s.status,
              UpdateStatus(StatusFailed{UpdateError::install_failed("the program's folder is not known")}));
    s.status = StatusAvailable{offer("2.2.0")};
    s.program = "/";
    start_install(s);
    EXPECT_EQ(s.status,
              UpdateStatus(StatusFailed{UpdateError::install_failed("the program's folder is not known")}));
}

} // namespace
} // namespace tarvek::update
