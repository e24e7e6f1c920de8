/*
 * Runs the updater's two background jobs and folds their results into UpdateState. start_check and
 * start_install each make a fresh channel, give the sender to a detached worker thread and keep
 * the receiver in state.receiver. The worker sends its messages and then calls wake. poll_update
 * drains the receiver without waiting, turns each message into a new status, writes
 * prefs.last_check, and drops the receiver once the sending end has closed. Both ends share one
 * mutex-guarded queue through a shared_ptr, and each end marks itself gone in its destructor.
 */
#include "update/state.h"

#include <chrono>
#include <system_error>
#include <thread>

#include <pthread.h>

#include "update/install.h"
#include "update/log.h"

namespace tarvek::update {

// [SECTION] Channel

UpdateSender::~UpdateSender() {
    // A moved-from sender holds no core, so only the live one marks the channel closed, which lets
    // try_receive report Closed.
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->sender_gone = true;
}

bool UpdateSender::send(UpdateMessage message) {
    std::lock_guard lock(core_->mutex);
    // Once the user-interface end is gone, the message is dropped and false is returned.
    if (core_->receiver_gone) return false;
    core_->queue.push_back(std::move(message));
    return true;
}

UpdateReceiver::~UpdateReceiver() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver_gone = true;
    core_->queue.clear();
}

UpdateReceiver::Poll UpdateReceiver::try_receive(UpdateMessage& out) {
    std::lock_guard lock(core_->mutex);
    // Queued messages are handed out before Closed is reported, so a message sent just before the
    // worker exits is still delivered.
    if (!core_->queue.empty()) {
        out = std::move(core_->queue.front());
        core_->queue.pop_front();
        return Poll::Message;
    }
    return core_->sender_gone ? Poll::Closed : Poll::Empty;
}

UpdateChannel make_update_channel() {
    auto core = std::make_shared<detail::ChannelCore>();
    return {UpdateSender(core), UpdateReceiver(core)};
}

// [SECTION] Workers

std::uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which is clamped to 0.
    return s < 0 ? 0 : std::uint64_t(s);
}

void check_thread(UpdateSender sender, UpdateConfig config, Channel channel, std::function<void()> wake,
                  NetOptions options) {
    CheckOutcome outcome = NoNewerRelease{};
    auto manifest = fetch_manifest(config, channel, options);
    if (!manifest)
        outcome = std::move(manifest).error();
    else
        outcome = select_package(*manifest, config);
    // The result of send is ignored: with the receiver gone the outcome goes nowhere. wake comes
    // after send so that the repaint finds the message already queued.
    sender.send(MessageCheckOutcome{std::move(outcome)});
    wake();
}

namespace {

// Starts `body` on a detached thread named "update"; the operating system's text when it cannot start.
std::optional<std::string> spawn_worker(std::function<void()> body) {
    try {
        std::thread t([body = std::move(body)] {
            pthread_setname_np(pthread_self(), "update");
            body();
        });
        t.detach();
        return std::nullopt;
    } catch (const std::system_error& e) {
        return e.code().message();
    }
}

// Checking and Downloading are the states in which a worker is still expected to send; they block
// a new check, dismissal, and are turned into Failed if the channel closes.
bool is_busy(const UpdateStatus& s) {
    return std::holds_alternative<StatusChecking>(s) || std::holds_alternative<StatusDownloading>(s);
}

} // namespace

void start_check(UpdateState& state, const UpdatePrefs& prefs, bool manual) {
    // start_install only runs from Available, which is not busy, so neither starter launches a
    // worker during a check or download.
    if (is_busy(state.status)) return;
    if (!updates_set_up(state.config)) return;
    state.manual = manual;
    state.status = StatusChecking{};
    UpdateChannel ch = make_update_channel();
    // std::function needs a copyable callable but UpdateSender is move-only, so it travels in a
    // shared_ptr; check_thread takes it by value and closes the channel when it returns.
    auto sender = std::make_shared<UpdateSender>(std::move(ch.sender));
    auto failure = spawn_worker([sender, config = state.config, channel = prefs.channel, wake = state.wake,
                                 net = state.net]() mutable {
        check_thread(std::move(*sender), std::move(config), channel, std::move(wake), std::move(net));
        sender.reset();
    });
    // On a failed spawn the Checking status is replaced and the new receiver is discarded.
    if (failure) {
        state.status = StatusFailed{UpdateError::install_failed(*failure)};
        return;
    }
    state.receiver = std::move(ch.receiver);
}

void start_install(UpdateState& state) {
    const auto* available = std::get_if<StatusAvailable>(&state.status);
    if (!available) return;
    // Copied because the status is overwritten with Downloading below, destroying the
    // StatusAvailable that holds the offer.
    const UpdateOffer offer = available->offer;
    // The install target is the program's folder; a missing path, a root whose parent is itself
    // such as "/", or a bare name such as "tarvek" with no parent is refused.
    if (!state.program || !state.program->has_parent_path() ||
        state.program->parent_path() == *state.program || state.program->parent_path().empty()) {
        state.status = StatusFailed{UpdateError::install_failed("the program's folder is not known")};
        return;
    }
    state.manual = true;
    state.status = StatusDownloading{offer.version, 0, offer.size};
    UpdateChannel ch = make_update_channel();
    auto sender = std::make_shared<UpdateSender>(std::move(ch.sender));
    InstallJob job{offer.url,     offer.sha256, offer.size, state.program->parent_path(),
                   offer.version, state.config, state.net,  state.temp_dir};
    auto failure = spawn_worker([sender, job = std::move(job), wake = state.wake]() mutable {
        install_thread(std::move(*sender), std::move(job), std::move(wake));
        sender.reset();
    });
    if (failure) {
        state.status = StatusFailed{UpdateError::install_failed(*failure)};
        return;
    }
    state.receiver = std::move(ch.receiver);
}

// [SECTION] Polling

void poll_update(UpdateState& state, UpdatePrefs& prefs) {
    if (!state.receiver) return;
    poll_update_at(state, prefs, unix_seconds_now());
}

void poll_update_at(UpdateState& state, UpdatePrefs& prefs, std::uint64_t now_seconds) {
    if (!state.receiver) return;
    bool closed = false;
    // Every queued message is applied in order within one call, so the last one sent decides the
    // status.
    for (;;) {
        UpdateMessage message;
        const auto got = state.receiver->try_receive(message);
        if (got == UpdateReceiver::Poll::Empty) break;
        if (got == UpdateReceiver::Poll::Closed) {
            closed = true;
            break;
        }
        if (auto* check = std::get_if<MessageCheckOutcome>(&message)) {
            // last_check is written for every check outcome, errors included.
            prefs.last_check = now_seconds;
            if (std::holds_alternative<NoNewerRelease>(check->outcome)) {
                // Only a check the user asked for shows Up to date; an automatic one goes quietly
                // back to Idle.
                state.status = state.manual ? UpdateStatus(StatusUpToDate{}) : UpdateStatus(StatusIdle{});
            } else if (auto* e = std::get_if<UpdateError>(&check->outcome)) {
                if (state.manual) {
                    state.status = StatusFailed{std::move(*e)};
                } else {
                    // Automatic check failures are only logged, so a background failure never
                    // shows an error.
                    log_record(LogLevel::Info, LOG_CHECKER, "update check: " + e->text());
                    state.status = StatusIdle{};
                }
            } else {
                UpdateOffer& offer = std::get<UpdateOffer>(check->outcome);
                // An automatic check hides an offer whose version text equals the skipped one,
                // e.g. skipped "1.4.0" and an automatic 1.4.0 offer gives Idle; a manual check or
                // an offer below the minimum supported version is always shown.
                if (!state.manual && !offer.below_min_supported && prefs.skipped &&
                    *prefs.skipped == version_text(offer.version))
                    state.status = StatusIdle{};
                else
                    state.status = StatusAvailable{std::move(offer)};
            }
        } else if (auto* progress = std::get_if<MessageProgress>(&message)) {
            // Progress is applied only while Downloading, so a late progress message after the
            // status moved on changes nothing.
            if (auto* d = std::get_if<StatusDownloading>(&state.status)) {
                d->received = progress->received;
                d->total = progress->total;
            }
        } else if (auto* installed = std::get_if<MessageInstalled>(&message)) {
            if (auto* v = std::get_if<Version>(&installed->result))
                state.status = StatusInstalled{std::move(*v)};
            else
                state.status = StatusFailed{std::move(std::get<UpdateError>(installed->result))};
        }
    }
    if (closed) {
        state.receiver.reset();
        // A worker that closed the channel while still Checking or Downloading sent no final
        // message, so this is reported as a failure.
        if (is_busy(state.status))
            state.status = StatusFailed{UpdateError::install_failed("the update stopped unexpectedly")};
    }
}

void skip_version(UpdateState& state, std::optional<std::string>& skipped) {
    // Only an Available status records a skipped version; any other status simply becomes Idle.
    if (const auto* a = std::get_if<StatusAvailable>(&state.status)) skipped = version_text(a->offer.version);
    state.status = StatusIdle{};
}

void dismiss_update(UpdateState& state) {
    // Busy states and a finished install are kept, so these buttons never hide a running worker or
    // the install result.
    if (is_busy(state.status) || std::holds_alternative<StatusInstalled>(state.status)) return;
    state.status = StatusIdle{};
}

} // namespace tarvek::update
