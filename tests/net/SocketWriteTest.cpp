/*
 * Tests the write side of GCDAsyncSocket against a plain loopback client: large queued writes
 * finishing before a requested disconnect, writes with no bytes being dropped without a callback,
 * and a write that cannot drain timing out. Each test gets a connected pair from connectClient and
 * issues writes on the accepted socket. It then checks what the client received and what the
 * recording delegate logged, reading the logs only after a waitUntil or under the delegate's lock.
 */
#include <string>

#include <gtest/gtest.h>

#include "net/GCDAsyncSocket.h"
#include "tests/net/SocketTestSupport.h"

namespace tarvo::net::test {
namespace {

using WriteTest = SocketTest;

// Builds size bytes that cycle through 61 values starting at seed, so a lost or shifted chunk
// whose length is not a multiple of 61 shows up as a content mismatch and not only as a length
// mismatch.
std::string pattern(std::size_t size, char seed) {
    std::string result(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        result[i] = static_cast<char>(seed + static_cast<char>(i % 61));
    }
    return result;
}

TEST_F(WriteTest, DisconnectAfterWritingCompletesBothWritesThenCloses) {
    auto [client, sock] = connectClient();
    // Larger than the socket buffers, so both writes are really queued and
    // the first one completes only through the write source.
    const std::string first = pattern(6 << 20, 'a');
    const std::string second = pattern(3 << 20, 'A');
    sock->writeData(SocketData::copyOf(first), 30.0, 1);
    sock->writeData(SocketData::copyOf(second), 30.0, 2);
    sock->disconnectAfterWriting();
    sock->writeData(SocketData::copyOf("late"), 30.0, 3); // refused after the request

    const auto received = client.receiveToEnd();
    ASSERT_TRUE(received.has_value());
    // EXPECT_TRUE keeps a 9 MiB mismatch out of the failure text; only the received size is
    // printed.
    EXPECT_TRUE(*received == first + second) << received->size() << " bytes received";
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    // Tag 3 never completes: only the two writes queued before disconnectAfterWriting are
    // reported, in order, and the disconnect carries no error.
    EXPECT_EQ(delegate->writes, (std::vector<long>{1, 2}));
    ASSERT_EQ(delegate->disconnects.size(), 1u);
    EXPECT_FALSE(delegate->disconnects[0].error.has_value());
}

TEST_F(WriteTest, EmptyWritesAreDropped) {
    auto [client, sock] = connectClient();
    // The first three writes yield no bytes and tag 4 yields three, so only tag 4 is reported and
    // the client reads exactly "zzz".
    sock->writeData(SocketData(), 5.0, 1);
    sock->writeData(SocketData::copyOf(""), 5.0, 2);
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(8, 'z');
    sock->writeData(SocketData(shared, 8, 4), 5.0, 3);
    sock->writeData(SocketData(shared, 2, 3), 5.0, 4);
    EXPECT_EQ(client.receive(3), "zzz");
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->writes.empty(); }));
    // An empty block is run on the socket's queue and the delegate queue is then drained, so any
    // callback a dropped write could still cause is recorded before the check.
    sock->performBlock([] {});
    delegate->drain();
    auto guard = delegate->lock();
    EXPECT_EQ(delegate->writes, std::vector<long>{4});
}

TEST_F(WriteTest, StalledWriteTimesOutWithCodeFive) {
    delegate->partialProgress = true;
    auto [client, sock] = connectClient();
    const std::size_t size = 64 << 20; // far beyond what loopback buffers hold
    sock->writeData(SocketData::copyOf(std::string(size, 'w')), 1.0, 7);

    // With partialProgress on, the first partial-write report shows that the write has started;
    // progress is sampled while it is stuck partway.
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->partialWrites.empty(); }));
    const auto progress = sock->progressOfWriteReturningTag();
    EXPECT_EQ(progress.tag, 7);
    EXPECT_EQ(progress.total, size);
    EXPECT_GT(progress.bytesDone, 0u);
    EXPECT_LT(progress.fraction, 1.0);

    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    ASSERT_TRUE(delegate->disconnects[0].error.has_value());
    EXPECT_EQ(delegate->disconnects[0].error->code, 5);
    EXPECT_EQ(delegate->disconnects[0].error->description, "Write operation timed out");
    // The delegate is asked exactly once whether to extend the write, and its answer does not keep
    // the write alive.
    ASSERT_EQ(delegate->writeQuestions.size(), 1u);
    EXPECT_EQ(delegate->writeQuestions[0].tag, 7);
    EXPECT_TRUE(delegate->writes.empty());
}

} // namespace
} // namespace tarvo::net::test
