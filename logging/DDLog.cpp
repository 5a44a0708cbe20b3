/*
 * Keeps one lazily created state that is never destroyed: the dispatcher's serial queue, the
 * logger nodes, and a counting semaphore that caps unwritten messages. queueLogMessage takes a
 * semaphore slot and queues a step on that queue. logToAllLoggers hands the message to each logger
 * on the logger's own queue, and returns the slot once all have written it. Registration changes
 * and flushes go through the same queue, so they take effect in order with the messages.
 */
#include "logging/DDLog.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "logging/DDLoggerNode.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/WorkerPool.h"

namespace tarvo::logging {

namespace {

unsigned hostProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    // sysconf returns -1 when the count is unknown; 1 is used then, which selects the
    // one-after-another path.
    return count > 0 ? static_cast<unsigned>(count) : 1U;
}

struct LogState {
    std::shared_ptr<dispatch::DispatchQueue> loggingQueue =
        dispatch::DispatchQueue::create("cocoa.varnel");
    dispatch::DispatchGroup loggingGroup;
    dispatch::DispatchSemaphore queueSemaphore{DDLog::kMaximumQueuedMessages};
    std::atomic<unsigned> numProcessors{hostProcessorCount()};
    // Touched only on loggingQueue.
    std::vector<DDLoggerNode> loggers;

    LogState() { loggers.reserve(4); }
};

void flushAtExit() {
    DDLog::flushLog();
}

// Created on first use and never destroyed: loggers may still be called while
// other static objects are torn down.
LogState& state() {
    static LogState* const shared = [] {
        // The pool must outlive the exit-time flush. Handlers registered with
        // atexit() run before the destructors of statics constructed earlier.
        dispatch::WorkerPool::shared();
        auto* created = new LogState();
        std::atexit(flushAtExit);
        return created;
    }();
    return *shared;
}

// Runs on loggingQueue.
void logToAllLoggers(LogState& s, const std::shared_ptr<const DDLogMessage>& logMessage) {
    // A single logger gains nothing from the group, and calling it directly
    // saves a thread hand-off for every message.
    if (s.numProcessors.load() < 2 || s.loggers.size() == 1) {
        // Each logger is called in turn, and the dispatcher waits for it before moving to the
        // next.
        for (const DDLoggerNode& node : s.loggers) {
            node.loggerQueue->sync([&] { node.logger->logMessage(logMessage); });
        }
    } else {
        for (const DDLoggerNode& node : s.loggers) {
            // All loggers run concurrently. The wait below blocks the dispatcher until every one
            // has finished, so no logger falls behind by more than the current message.
            s.loggingGroup.async(*node.loggerQueue, [logger = node.logger, logMessage] {
                logger->logMessage(logMessage);
            });
        }
        s.loggingGroup.wait();
    }
    // The slot is returned only after writing, so the limit counts unwritten messages, not merely
    // queued ones; the 1001st caller blocks until one is done.
    s.queueSemaphore.signal();
}

} // namespace

void DDLog::log(bool asynchronous, std::int32_t level, std::int32_t flag, std::int32_t context,
                const char* file, const char* function, std::int32_t line, DDLogMessage::Tag tag,
                std::string message) {
    auto logMessage = std::make_shared<const DDLogMessage>(
        std::move(message), level, flag, context, file, function, line, std::move(tag), 0U);
    queueLogMessage(std::move(logMessage), asynchronous);
}

void DDLog::log(bool asynchronous, std::int32_t level, std::int32_t flag, std::int32_t context,
                const char* file, const char* function, std::int32_t line, DDLogMessage::Tag tag,
                fmt::string_view format, fmt::format_args args) {
    // A format with null data counts as absent and logs nothing.
    if (format.data() == nullptr) {
        return;
    }
    std::string message;
    try {
        message = fmt::vformat(format, args);
    } catch (const fmt::format_error&) {
        message.assign(format.data(), format.size());
    }
    log(asynchronous, level, flag, context, file, function, line, std::move(tag),
        std::move(message));
}

void DDLog::queueLogMessage(std::shared_ptr<const DDLogMessage> logMessage, bool asynchronously) {
    LogState& s = state();
    // The wait happens on the caller's thread before queuing, which is where callers block when
    // all slots are taken.
    s.queueSemaphore.wait();
    auto step = [logMessage = std::move(logMessage)] { logToAllLoggers(state(), logMessage); };
    if (asynchronously) {
        s.loggingQueue->async(std::move(step));
    } else {
        // Synchronous mode returns only after logToAllLoggers has finished, that is, after every
        // logger has written the message.
        s.loggingQueue->sync(step);
    }
}

void DDLog::addLogger(std::shared_ptr<DDLogger> logger) {
    if (!logger) {
        return;
    }
    state().loggingQueue->async([logger = std::move(logger)] {
        // A logger without its own queue gets a new one named after it, and the node keeps that
        // queue for all later calls.
        std::shared_ptr<dispatch::DispatchQueue> queue = logger->loggerQueue();
        if (!queue) {
            queue = dispatch::DispatchQueue::create(logger->loggerName());
        }
        state().loggers.push_back(DDLoggerNode{logger, queue});
        // didAddLogger is queued on the logger's queue before any message can reach it, so it runs
        // before the logger's first logMessage.
        queue->async([logger] { logger->didAddLogger(); });
    });
}

void DDLog::removeLogger(const std::shared_ptr<DDLogger>& logger) {
    if (!logger) {
        return;
    }
    state().loggingQueue->async([logger] {
        auto& loggers = state().loggers;
        // Only the first matching node is removed, so a logger added twice needs two removals.
        const auto node = std::find_if(loggers.begin(), loggers.end(),
                                       [&](const DDLoggerNode& n) { return n.logger == logger; });
        if (node == loggers.end()) {
            return;
        }
        // Messages already handed to this logger have finished, since logToAllLoggers waits for
        // them, so willRemoveLogger runs after all of them.
        node->loggerQueue->async([logger] { logger->willRemoveLogger(); });
        loggers.erase(node);
    });
}

void DDLog::removeAllLoggers() {
    state().loggingQueue->async([] {
        auto& loggers = state().loggers;
        for (const DDLoggerNode& node : loggers) {
            node.loggerQueue->async([logger = node.logger] { logger->willRemoveLogger(); });
        }
        // Clearing drops the nodes' references; the queued willRemoveLogger blocks hold their own
        // until they run.
        loggers.clear();
    });
}

void DDLog::flushLog() {
    state().loggingQueue->sync([] {
        LogState& s = state();
        for (const DDLoggerNode& node : s.loggers) {
            // Flushes always run in parallel whatever numProcessors is; the wait inside the sync
            // makes flushLog return only when all have finished.
            s.loggingGroup.async(*node.loggerQueue, [logger = node.logger] { logger->flush(); });
        }
        s.loggingGroup.wait();
    });
}

std::shared_ptr<dispatch::DispatchQueue> DDLog::loggingQueue() {
    return state().loggingQueue;
}

unsigned DDLog::numProcessors() {
    return state().numProcessors.load();
}

void DDLog::setNumProcessors(unsigned count) {
    // The value is atomic and read for each message, so a test may switch paths while messages are
    // flowing.
    state().numProcessors.store(count);
}

} // namespace tarvo::logging
