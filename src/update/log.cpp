/*
 * Holds one process-wide sink behind a mutex. log_record calls the sink under that same lock, so a
 * sink is never swapped while it runs, and a sink that calls log_record would deadlock.
 */
#include "update/log.h"

#include <mutex>

namespace tarvek::update {

namespace {
struct SinkSlot {
    std::mutex mutex;
    LogSink sink;
};
SinkSlot& slot() {
    static SinkSlot s;
    return s;
}
} // namespace

void keep_log_alive() {
    slot();
}

void set_log_sink(LogSink sink) {
    SinkSlot& s = slot();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void log_record(LogLevel level, std::string_view target, std::string_view text) {
    SinkSlot& s = slot();
    std::lock_guard lock(s.mutex);
    if (s.sink) s.sink(level, target, text);
}

} // namespace tarvek::update
