#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "logging/DDLogMessage.h"
#include "logging/DDLogger.h"

namespace tarvo::dispatch {
class DispatchQueue;
}

namespace tarvo::logging {

// The process-wide dispatcher: hands every message to every registered
// logger, each on the logger's own serial queue. All of its work runs on one
// serial queue, loggingQueue(); at most kMaximumQueuedMessages messages wait
// there, after which callers block until one has been written.
//
// Synchronous messages (errors) return only once every logger has written
// them. Before the process ends, call flushLog() so that queued messages
// reach the loggers; the dispatcher also does so from an atexit() hook, which
// covers a return from main() or a call to exit(), but not a death by signal.
//
// Thread safety: every operation may be called from any thread, except from
// a logger's own callbacks (which would wait for themselves).
class DDLog {
public:
    static constexpr long kMaximumQueuedMessages = 1000;

    // Builds a message (options 0: `file` and `function` must be static
    // strings) and queues it.
    static void log(bool asynchronous, std::int32_t level, std::int32_t flag, std::int32_t context,
                    const char* file, const char* function, std::int32_t line,
                    DDLogMessage::Tag tag, std::string message);

    // As above, formatting `format` with `args` first. A null format logs
    // nothing; one that does not match its arguments is logged as it stands.
    static void log(bool asynchronous, std::int32_t level, std::int32_t flag, std::int32_t context,
                    const char* file, const char* function, std::int32_t line,
                    DDLogMessage::Tag tag, fmt::string_view format, fmt::format_args args);

    // Waits for room among the queued messages, then queues `logMessage` for
    // every logger; when not `asynchronously`, returns after all have written it.
    static void queueLogMessage(std::shared_ptr<const DDLogMessage> logMessage,
                                bool asynchronously);

    // Registration changes are queued behind the messages already queued.
    // A null logger is ignored; adding one twice registers it twice.
    static void addLogger(std::shared_ptr<DDLogger> logger);
    static void removeLogger(const std::shared_ptr<DDLogger>& logger);
    static void removeAllLoggers();

    // Returns once every message queued before the call has been written and
    // every logger has flushed.
    static void flushLog();

    // The dispatcher's queue, for loggers that must serialise with it.
    static std::shared_ptr<dispatch::DispatchQueue> loggingQueue();

    // The processor count that chooses between calling loggers one after the
    // other (below 2) or in parallel. Set by tests to take either path.
    static unsigned numProcessors();
    static void setNumProcessors(unsigned count);
};

} // namespace tarvo::logging
