/*
 * Tests the DDLog dispatcher by registering RecordingLogger instances and checking what they
 * receive. The tests cover which macro calls become messages and what call-site data those
 * messages carry, and how bad or null formats are handled. They also check that synchronous calls
 * and flushLog wait for writing, and in what order loggers see messages on one processor or
 * several. The rest cover the bound on queued messages, adding, removing and duplicating loggers,
 * and logging from many threads at once. DispatcherTest::TearDown removes every logger and
 * restores the processor count, so no test sees another test's loggers. Most tests log a message's
 * own index as its text, and indexOf reads it back.
 */
#include "logging/DDLog.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "logging/DDLogMacros.h"
#include "tests/logging/LoggingTestSupport.h"

namespace tarvo::logging::test {
namespace {

using namespace std::chrono_literals;

class DDLogTest : public DispatcherTest {};

// Reads back the integer a test logged as "{}". std::stoi throws on text that does not start with
// a number, so this is only used on such messages.
int indexOf(const DDLogMessage& message) {
    return std::stoi(message.logMsg());
}

TEST_F(DDLogTest, MacrosBuildMessagesOnlyForFlagsInTheLevelAndCarryTheCallSite) {
    auto logger = std::make_shared<RecordingLogger>();
    DDLog::addLogger(logger);
    int evaluated = 0;
    // Each call bumps evaluated. The check that it stays 0 proves the macros skip evaluating their
    // arguments when the flag is outside the level.
    auto counted = [&] { return ++evaluated; };

    // __LINE__ + 1 is the line of the DDLogWarn call below, which the message must report as its
    // lineNumber.
    const int warnLine = __LINE__ + 1;
    // A warning passes an INFO level. The verbose call below fails an INFO level, and the info
    // call fails a WARN level, so neither builds a message.
    DDLogWarn(LOG_LEVEL_INFO, "warning {}", 5);
    DDLogVerbose(LOG_LEVEL_INFO, "never {}", counted());
    DDLogInfo(LOG_LEVEL_WARN, "never {}", counted());
    // With LOG_LEVEL_ALL every flag passes. The explicit context 12 must replace the default
    // kTarvoLogContext.
    DDLogWithContext(false, LOG_LEVEL_ALL, LOG_FLAG_VERBOSE, 12, "any {}", "flag");
    DDLogError(LOG_LEVEL_ERROR, "error");
    DDLog::flushLog();

    EXPECT_EQ(evaluated, 0);
    const auto messages = logger->messages();
    // Three messages, in call order: the warning, the context-12 message and the error.
    ASSERT_EQ(messages.size(), 3U);
    EXPECT_EQ(messages[0]->logMsg(), "warning 5");
    EXPECT_EQ(messages[0]->logFlag(), LOG_FLAG_WARN);
    EXPECT_EQ(messages[0]->logLevel(), LOG_LEVEL_INFO);
    EXPECT_EQ(messages[0]->logContext(), kTarvoLogContext);
    // fileName is the bare file name, with no directory and no extension, although __FILE__ is a
    // path. The method name is TestBody because gtest runs a TEST_F body as that method.
    EXPECT_EQ(messages[0]->fileName(), "DDLogTest");
    EXPECT_EQ(messages[0]->lineNumber(), warnLine);
    EXPECT_EQ(messages[0]->methodName(), std::optional<std::string>("TestBody"));
    EXPECT_EQ(messages[0]->options(), 0U);
    EXPECT_EQ(messages[1]->logMsg(), "any flag");
    EXPECT_EQ(messages[1]->logFlag(), LOG_FLAG_VERBOSE);
    EXPECT_EQ(messages[1]->logContext(), 12);
    EXPECT_EQ(messages[2]->logFlag(), LOG_FLAG_ERROR);
}

TEST_F(DDLogTest, AMismatchedFormatIsLoggedAsItStandsAndANullOneNotAtAll) {
    auto logger = std::make_shared<RecordingLogger>();
    DDLog::addLogger(logger);
    const int one = 1;
    // The format wants two arguments but gets one. The expected texts show the format string is
    // logged unformatted. The third call, with a null format, produces no message.
    DDLog::log(false, LOG_LEVEL_ALL, LOG_FLAG_INFO, 80, __FILE__, __func__, __LINE__, nullptr,
               "value {} {}", fmt::make_format_args(one));
    DDLog::log(false, LOG_LEVEL_ALL, LOG_FLAG_INFO, 80, __FILE__, __func__, __LINE__, nullptr,
               "value {}", fmt::make_format_args(one));
    DDLog::log(false, LOG_LEVEL_ALL, LOG_FLAG_INFO, 80, __FILE__, __func__, __LINE__, nullptr,
               fmt::string_view(nullptr, 0), fmt::make_format_args(one));
    DDLog::flushLog();
    EXPECT_EQ(logger->texts(), (std::vector<std::string>{"value {} {}", "value 1"}));
}

// The hook delays the write by 50 ms and there is no flushLog. The text can only be present if
// DDLogError returns after the logger has written the message.
TEST_F(DDLogTest, ASynchronousMessageIsWrittenWhenTheCallReturns) {
    auto logger = std::make_shared<RecordingLogger>();
    logger->beforeLogging = [](const DDLogMessage&) { std::this_thread::sleep_for(50ms); };
    DDLog::addLogger(logger);
    DDLogError(LOG_LEVEL_ERROR, "sync");
    EXPECT_EQ(logger->texts(), std::vector<std::string>{"sync"});
}

TEST_F(DDLogTest, FlushReturnsAfterEveryQueuedMessageIsWritten) {
    auto logger = std::make_shared<RecordingLogger>();
    // 300 messages at 200 microseconds each leave at least 60 ms of writing queued when the loop
    // ends, so the check really depends on flushLog waiting.
    logger->beforeLogging = [](const DDLogMessage&) { std::this_thread::sleep_for(200us); };
    DDLog::addLogger(logger);
    for (int i = 0; i < 300; ++i) {
        DDLogInfo(LOG_LEVEL_INFO, "{}", i);
    }
    DDLog::flushLog();
    const auto texts = logger->texts();
    ASSERT_EQ(texts.size(), 300U);
    EXPECT_EQ(texts.back(), "299");
}

TEST_F(DDLogTest, OnOneProcessorLoggersAreCalledOneAfterTheOtherInRegistrationOrder) {
    // With one processor, the expected order is each message passing through first, second and
    // third before the next message starts.
    DDLog::setNumProcessors(1);
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<RecordingLogger>> loggers;
    for (const char* name : {"first", "second", "third"}) {
        auto logger = std::make_shared<RecordingLogger>(name);
        // name is copied into a std::string so the comparison is by value. mutex and calls are
        // captured by reference and outlive every callback, because flushLog returns before they
        // go out of scope.
        logger->beforeLogging = [&, name = std::string(name)](const DDLogMessage& message) {
            // The first logger is the slowest, so that loggers running side by
            // side would be seen out of order.
            if (name == "first") {
                std::this_thread::sleep_for(2ms);
            }
            std::lock_guard lock(mutex);
            calls.push_back(name + ":" + message.logMsg());
        };
        loggers.push_back(logger);
        DDLog::addLogger(logger);
    }
    for (int i = 0; i < 10; ++i) {
        DDLogInfo(LOG_LEVEL_INFO, "{}", i);
    }
    DDLog::flushLog();

    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        for (const char* name : {"first", "second", "third"}) {
            expected.push_back(std::string(name) + ":" + std::to_string(i));
        }
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, expected);
}

TEST_F(DDLogTest, OnManyProcessorsEveryLoggerFinishesAMessageBeforeAnyTakesTheNext) {
    // Four processors, but two loggers: one fast and one slowed by 2 ms. The fast logger would run
    // ahead if loggers could take messages independently.
    DDLog::setNumProcessors(4);
    constexpr int kMessages = 20;
    // Value-initialised, so every counter starts at 0. finished[i] reaches 2 once both loggers
    // have handled message i.
    std::array<std::atomic<int>, kMessages> finished{};
    std::atomic<int> violations{0};
    std::vector<std::shared_ptr<RecordingLogger>> loggers;
    for (int slow = 0; slow < 2; ++slow) {
        auto logger = std::make_shared<RecordingLogger>();
        logger->beforeLogging = [&, slow](const DDLogMessage& message) {
            const int index = indexOf(message);
            // A logger starting message index before both loggers finished index - 1 is counted as
            // a violation.
            if (index > 0 && finished[index - 1].load() != 2) {
                ++violations;
            }
            if (slow == 1) {
                std::this_thread::sleep_for(2ms);
            }
            ++finished[index];
        };
        loggers.push_back(logger);
        DDLog::addLogger(logger);
    }
    for (int i = 0; i < kMessages; ++i) {
        DDLogInfo(LOG_LEVEL_INFO, "{}", i);
    }
    DDLog::flushLog();
    EXPECT_EQ(violations.load(), 0);
    for (const auto& logger : loggers) {
        EXPECT_EQ(logger->messages().size(), static_cast<std::size_t>(kMessages));
    }
}

TEST_F(DDLogTest, CallersWaitOnceAThousandMessagesArePending) {
    // The hook holds the logger on message 0, so nothing drains while the producer fills the
    // queue.
    Gate gate;
    auto logger = std::make_shared<RecordingLogger>();
    logger->beforeLogging = [&](const DDLogMessage& message) {
        if (indexOf(message) == 0) {
            gate.wait();
        }
    };
    DDLog::addLogger(logger);

    // 100 more than the bound, so the producer must block partway through the loop.
    constexpr int kMessages = DDLog::kMaximumQueuedMessages + 100;
    std::atomic<int> returned{0};
    std::thread producer([&] {
        for (int i = 0; i < kMessages; ++i) {
            DDLogInfo(LOG_LEVEL_INFO, "{}", i);
            ++returned;
        }
    });
    EXPECT_TRUE(waitUntil([&] { return returned.load() >= DDLog::kMaximumQueuedMessages; }));
    // A correct bound never lets more calls through, however long we look.
    std::this_thread::sleep_for(200ms);
    // Exactly kMaximumQueuedMessages calls return, so the message held in the hook counts as
    // pending too. The 200 ms sleep above gives any extra call time to get through.
    EXPECT_EQ(returned.load(), DDLog::kMaximumQueuedMessages);

    // Opening the gate frees message 0. The blocked producer then finishes the last 100 calls, and
    // every message must arrive with the last index last.
    gate.open();
    producer.join();
    DDLog::flushLog();
    const auto texts = logger->texts();
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kMessages));
    EXPECT_EQ(texts.back(), std::to_string(kMessages - 1));
}

TEST_F(DDLogTest, AddingAndRemovingCallsTheLoggerOnItsQueueAndStopsItsMessages) {
    auto kept = std::make_shared<RecordingLogger>();
    auto removed = std::make_shared<RecordingLogger>();
    // Adding and removing nullptr must be ignored, since kept and removed each see exactly one add
    // and the expected removals.
    DDLog::addLogger(nullptr);
    DDLog::addLogger(kept);
    DDLog::addLogger(removed);
    DDLogInfo(LOG_LEVEL_INFO, "both");
    DDLog::removeLogger(removed);
    DDLog::removeLogger(nullptr);
    DDLogInfo(LOG_LEVEL_INFO, "one");
    DDLog::flushLog();
    // removeLogger queues willRemoveLogger on the removed logger's own queue. Draining waits for
    // it before removedOnQueue is read.
    drainLogger(removed);

    EXPECT_EQ(kept->texts(), (std::vector<std::string>{"both", "one"}));
    EXPECT_EQ(removed->texts(), std::vector<std::string>{"both"});
    EXPECT_EQ(kept->addedOnQueue(), 1);
    EXPECT_EQ(removed->addedOnQueue(), 1);
    EXPECT_EQ(removed->removedOnQueue(), 1);
    EXPECT_EQ(kept->removedOnQueue(), 0);

    // removeAllLoggers runs willRemoveLogger on kept as well. The message "none" then reaches no
    // logger, so kept still holds two texts.
    DDLog::removeAllLoggers();
    DDLogInfo(LOG_LEVEL_INFO, "none");
    DDLog::flushLog();
    drainLogger(kept);
    EXPECT_EQ(kept->removedOnQueue(), 1);
    EXPECT_EQ(kept->texts().size(), 2U);
}

TEST_F(DDLogTest, ALoggerAddedTwiceGetsEveryMessageTwice) {
    auto logger = std::make_shared<RecordingLogger>();
    DDLog::addLogger(logger);
    // Registration is not deduplicated: the same logger is called once per registration.
    DDLog::addLogger(logger);
    DDLogInfo(LOG_LEVEL_INFO, "twice");
    DDLog::flushLog();
    EXPECT_EQ(logger->texts(), (std::vector<std::string>{"twice", "twice"}));
}

// 4 threads × 500 messages give indices 0 to 1999, each logged once. Every 50th message is an
// error and the rest are info, so both call paths interleave.
TEST_F(DDLogTest, ManyThreadsLoggingAtOnceLoseNothing) {
    auto logger = std::make_shared<RecordingLogger>();
    DDLog::addLogger(logger);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                if (i % 50 == 0) {
                    DDLogError(LOG_LEVEL_ERROR, "{}", t * kPerThread + i);
                } else {
                    DDLogInfo(LOG_LEVEL_INFO, "{}", t * kPerThread + i);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    DDLog::flushLog();
    std::vector<bool> seen(kThreads * kPerThread, false);
    for (const auto& message : logger->messages()) {
        // at() throws on an index outside 0 to 1999. Together, 2000 distinct indices and 2000
        // messages mean each index arrived exactly once.
        seen.at(static_cast<std::size_t>(indexOf(*message))) = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kPerThread);
    EXPECT_EQ(logger->messages().size(), static_cast<std::size_t>(kThreads * kPerThread));
}

} // namespace
} // namespace tarvo::logging::test
