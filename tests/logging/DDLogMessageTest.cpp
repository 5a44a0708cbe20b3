/*
 * Tests DDLogMessage: the file name derived from the source path, the optional method name, the
 * thread values and queue label captured when the message is built, the options that copy the
 * caller's strings, and the timestamp. messageFrom builds messages whose other arguments stay
 * fixed, so each test varies only what it checks.
 */
#include "logging/DDLogMessage.h"

#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dispatch/DispatchQueue.h"
#include "tests/logging/LoggingTestSupport.h"

namespace tarvo::logging::test {
namespace {

DDLogMessage messageFrom(const char* file, const char* function = "f", std::uint32_t options = 0) {
    return DDLogMessage("text", 7, 4, 80, file, function, 12, nullptr, options);
}

TEST(DDLogMessageTest, FileNameIsTheLastComponentCutBeforeItsLastDot) {
    struct Case {
        const char* file;
        const char* fileName;
    };
    // The name is the last path component cut at its last dot; a dot in a directory is ignored, a
    // leading dot leaves nothing, and a trailing slash gives an empty name.
    const Case cases[] = {
        {"/src/server/HTTPServer.cpp", "HTTPServer"},
        {"HTTPServer.cpp", "HTTPServer"},
        {"/src/archive.tar.gz", "archive.tar"},
        {"/src/Makefile", "Makefile"},
        {"/src.d/Makefile", "Makefile"},
        {"/src/.hidden", ""},
        {"/src/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageFrom(c.file).fileName(), c.fileName) << c.file;
    }
    // A null file gives an empty name.
    EXPECT_EQ(messageFrom(nullptr).fileName(), "");
}

TEST(DDLogMessageTest, MethodNameIsTheFunctionOrNothing) {
    EXPECT_EQ(messageFrom("a.cpp", "loadShares").methodName(),
              std::optional<std::string>("loadShares"));
    // A null function gives no value rather than an empty string.
    EXPECT_EQ(messageFrom("a.cpp", nullptr).methodName(), std::nullopt);
}

TEST(DDLogMessageTest, ThreadValuesAreThoseOfTheCreatingThread) {
    std::unique_ptr<DDLogMessage> message;
    pid_t tid = 0;
    // The message is built on a named thread of its own, so the values must come from that thread
    // and not the test's thread.
    std::thread creator([&] {
        pthread_setname_np(pthread_self(), "log-creator");
        tid = gettid();
        message = std::make_unique<DDLogMessage>("text", 7, 4, 80, "a.cpp", "f", 1);
    });
    creator.join();
    EXPECT_EQ(message->machThreadID(), static_cast<std::uint32_t>(tid));
    // threadID is the same kernel thread id written in lowercase hex.
    EXPECT_EQ(message->threadID(), fmt::format("{:x}", tid));
    EXPECT_EQ(message->threadName(), "log-creator");
    // Built outside any dispatch queue, so the label is empty.
    EXPECT_EQ(message->queueLabel(), "");
}

TEST(DDLogMessageTest, QueueLabelIsTheLabelOfTheQueueCurrentAtCreation) {
    auto queue = dispatch::DispatchQueue::create("tests.logging.label");
    std::string label;
    // The message is built inside the queue's block, so it picks up that queue's label.
    queue->sync([&] { label = messageFrom("a.cpp").queueLabel(); });
    EXPECT_EQ(label, "tests.logging.label");
}

TEST(DDLogMessageTest, CopyOptionsMakeTheMessageIndependentOfTheCallersStrings) {
    std::string file = "/src/Owned.cpp";
    std::string function = "owned";
    const DDLogMessage copied("text", 7, 4, 80, file.c_str(), function.c_str(), 1, nullptr,
                              DDLogMessage::kCopyFile | DDLogMessage::kCopyFunction);
    const DDLogMessage borrowed("text", 7, 4, 80, file.c_str(), function.c_str(), 1);
    // The new strings have the same lengths as the old ones, so the buffers stay put and the
    // borrowed message's pointer still equals file.c_str().
    file.assign("/src/Other.cpp");
    function.assign("other");
    // The copied message still holds the old text after the caller's strings changed.
    EXPECT_STREQ(copied.file(), "/src/Owned.cpp");
    EXPECT_STREQ(copied.function(), "owned");
    EXPECT_EQ(borrowed.file(), file.c_str());
}

TEST(DDLogMessageTest, TimestampIsTheMomentOfCreation) {
    const auto before = DDLogMessage::Clock::now();
    const DDLogMessage message = messageFrom("a.cpp");
    const auto after = DDLogMessage::Clock::now();
    // The timestamp lies between the two clock reads taken around construction.
    EXPECT_LE(before, message.timestamp());
    EXPECT_LE(message.timestamp(), after);
}

} // namespace
} // namespace tarvo::logging::test
