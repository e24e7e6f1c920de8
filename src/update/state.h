#pragma once
// The updater's state in the application and its two workers.
//
// Call flow (all on the user-interface thread but the worker bodies):
//   start_check / start_install  -> a detached thread "update" with its own channel
//   worker                       -> UpdateMessage over the channel, then wake()
//   poll_update (every frame)    -> folds the messages into UpdateState::status
//   skip_version / dismiss_update-> the buttons "Skip this version", "Later" and "Close"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "update/checker.h"
#include "update/config.h"
#include "update/error.h"
#include "update/http.h"

namespace tarvek::update {

// [SECTION] Status

struct StatusIdle {
    bool operator==(const StatusIdle&) const = default;
};
struct StatusChecking {
    bool operator==(const StatusChecking&) const = default;
};
struct StatusUpToDate {
    bool operator==(const StatusUpToDate&) const = default;
};
struct StatusAvailable {
    UpdateOffer offer;
    bool operator==(const StatusAvailable&) const = default;
};
struct StatusDownloading {
    Version version;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    bool operator==(const StatusDownloading&) const = default;
};
struct StatusInstalled {
    Version version;
    bool operator==(const StatusInstalled&) const = default;
};
struct StatusFailed {
    UpdateError error;
    bool operator==(const StatusFailed&) const = default;
};

// Idle, Checking, UpToDate, Available, Downloading, Installed, Failed (in this order).
using UpdateStatus = std::variant<StatusIdle, StatusChecking, StatusUpToDate, StatusAvailable,
                                  StatusDownloading, StatusInstalled, StatusFailed>;

enum class UpdateStatusKind : std::uint8_t {
    Idle,
    Checking,
    UpToDate,
    Available,
    Downloading,
    Installed,
    Failed
};
inline UpdateStatusKind status_kind(const UpdateStatus& s) {
    return UpdateStatusKind(s.index());
}

// [SECTION] Messages and the channel

struct MessageCheckOutcome {
    CheckOutcome outcome;
};
struct MessageProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};
struct MessageInstalled {
    std::variant<Version, UpdateError> result;
};
using UpdateMessage = std::variant<MessageCheckOutcome, MessageProgress, MessageInstalled>;

namespace detail {
struct ChannelCore {
    std::mutex mutex;
    std::deque<UpdateMessage> queue;
    bool sender_gone = false;
    bool receiver_gone = false;
};
} // namespace detail

// The worker's end: sending fails quietly once the receiver is gone; dropping it closes the channel.
class UpdateSender {
public:
    explicit UpdateSender(std::shared_ptr<detail::ChannelCore> core) : core_(std::move(core)) {}
    UpdateSender(UpdateSender&&) = default;
    UpdateSender& operator=(UpdateSender&&) = delete;
    UpdateSender(const UpdateSender&) = delete;
    ~UpdateSender();
    bool send(UpdateMessage message);

private:
    std::shared_ptr<detail::ChannelCore> core_;
};

// The user-interface end: never waits.
class UpdateReceiver {
public:
    explicit UpdateReceiver(std::shared_ptr<detail::ChannelCore> core) : core_(std::move(core)) {}
    UpdateReceiver(UpdateReceiver&&) = default;
    UpdateReceiver& operator=(UpdateReceiver&&) = default;
    UpdateReceiver(const UpdateReceiver&) = delete;
    ~UpdateReceiver();
    enum class Poll : std::uint8_t { Message, Empty, Closed };
    Poll try_receive(UpdateMessage& out);

private:
    std::shared_ptr<detail::ChannelCore> core_;
};

struct UpdateChannel {
    UpdateSender sender;
    UpdateReceiver receiver;
};
UpdateChannel make_update_channel();

// [SECTION] State

struct UpdateState {
    std::optional<UpdateReceiver> receiver;       // channel of the latest worker; none once it closed
    std::optional<std::filesystem::path> program; // the running program; its folder is the install target
    UpdateStatus status = StatusIdle{};
    UpdateConfig config = UPDATE_CONFIG;
    std::function<void()> wake = [] {}; // asks for a repaint; called by workers from their threads
    bool manual = false;                // the current (or last) check was asked for by the user
    NetOptions net;                     // transfer settings; tests trust their own server here
    std::filesystem::path temp_dir;     // empty: TMPDIR, else /tmp
};

// Starts a check unless one is running or updates are not set up; reads `prefs.channel`.
void start_check(UpdateState& state, const UpdatePrefs& prefs, bool manual);
// Downloads and installs the offer shown (status Available) into the program's folder.
void start_install(UpdateState& state);
// Folds what the workers sent into the state; never waits. Writes `prefs.last_check` on a check's outcome.
void poll_update(UpdateState& state, UpdatePrefs& prefs);
// Same, with the clock given (seconds since 1970).
void poll_update_at(UpdateState& state, UpdatePrefs& prefs, std::uint64_t now_seconds);
// "Skip this version": remembers the offered version's text, and the status becomes Idle.
void skip_version(UpdateState& state, std::optional<std::string>& skipped);
// "Later" and "Close": Idle, unless a check, a download or a finished install is shown.
void dismiss_update(UpdateState& state);

// The body of the check worker.
void check_thread(UpdateSender sender, UpdateConfig config, Channel channel, std::function<void()> wake,
                  NetOptions options = {});

// Seconds since 1970 by the system clock; 0 when the clock stands before 1970.
std::uint64_t unix_seconds_now();

} // namespace tarvek::update
