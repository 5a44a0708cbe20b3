/*
 * Tests the read side of GCDAsyncSocket through the SocketTest fixture, which listens on loopback
 * and hands each test a connected LoopbackClient and its accepted socket. Reads are queued with
 * tags, and their outcome is read back from RecordingDelegate's reads, partialReads, readQuestions
 * and disconnects lists under its lock. Follow-up reads are usually queued from the onRead hook.
 * That hook runs on the delegate queue before the finished read is recorded, so a chain of reads
 * advances without the test thread taking part. The disconnect codes checked are 4 for a timed-out
 * read, 6 for a read that reached its maximum length and 7 for a close by the peer.
 */
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/GCDAsyncSocket.h"
#include "tests/net/SocketTestSupport.h"

namespace tarvo::net::test {
namespace {

using ReadTest = SocketTest;

// The blank line that ends an HTTP head, used as a read terminator. Its storage is static so the
// returned span stays valid after the call.
std::span<const std::uint8_t> headEnd() {
    static const std::uint8_t bytes[] = {'\r', '\n', '\r', '\n'};
    return bytes;
}

// A clean disconnect has no error and maps to 0, so a case can expect 0 for "no error".
int errorCode(const std::optional<Error>& error) {
    return error ? error->code : 0;
}

// The hook queues the second read, tag 2, only once the first has completed, so it starts with the
// first head already consumed.
TEST_F(ReadTest, PipelinedRequestsAreReadOneByOneFromThePreBuffer) {
    const std::string first = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string second = "GET /b HTTP/1.1\r\n\r\n";
    delegate->onRead = [](const RecordingDelegate::Read& read) {
        if (read.tag == 1) {
            read.sock->readDataToData(headEnd(), 5.0, 2);
        }
    };
    auto [client, sock] = connectClient();
    ASSERT_TRUE(client.send(first + second));
    // The read is queued after the send, so both heads may already sit in the socket's buffer when
    // it starts.
    sock->readDataToData(headEnd(), 5.0, 1);

    // Both heads arrived in one segment; the second read can only be served
    // from the bytes kept after the first terminator.
    ASSERT_TRUE(delegate->waitUntil([&] { return delegate->reads.size() == 2; }));
    auto guard = delegate->lock();
    EXPECT_EQ(delegate->reads[0].tag, 1);
    EXPECT_EQ(delegate->reads[0].data.text(), first);
    EXPECT_EQ(delegate->reads[1].tag, 2);
    EXPECT_EQ(delegate->reads[1].data.text(), second);
    EXPECT_TRUE(delegate->disconnects.empty());
}

TEST_F(ReadTest, LineReadHandsOverEveryWholeLineThatArrivedInOneResult) {
    // Two pipelined heads in one segment, then a line that is too long.
    const std::string first = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string second = "GET /b HTTP/1.1\r\n\r\n";
    // 40 bytes plus CRLF make a 42-byte line, more than the 32-byte limit passed to every line
    // read below.
    const std::string tooLong = std::string(40, 'a') + "\r\n";
    // The hook chains reads tagged 2, 3 and 4, one per completed read up to tag 3, so the read
    // with tag 4 is the last one queued.
    delegate->onRead = [](const RecordingDelegate::Read& read) {
        if (read.tag <= 3) {
            read.sock->readLinesToData(GCDAsyncSocket::CRLFData(), 5.0, 32, read.tag + 1);
        }
    };
    auto [client, sock] = connectClient();
    ASSERT_TRUE(client.send(first + second + "Host: y\r\n" + tooLong));
    sock->readLinesToData(GCDAsyncSocket::CRLFData(), 5.0, 32, 1);

    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    ASSERT_EQ(delegate->reads.size(), 3u);
    EXPECT_EQ(delegate->reads[0].data.text(), first);
    EXPECT_EQ(delegate->reads[1].data.text(), second);
    EXPECT_EQ(delegate->reads[2].data.text(), "Host: y\r\n");
    // The fourth read meets the long line on its own and fails as a
    // terminator read at its maximum length does.
    EXPECT_EQ(errorCode(delegate->disconnects.back().error), 6);
}

// Every read here has a maximum of 8190 bytes. 8190 bytes with no terminator reach the maximum and
// fail with code 6. 8188 bytes plus CRLF make exactly 8190 and complete. 8189 bytes plus CRLF make
// 8191, so the terminator falls beyond the maximum and the read fails with code 6.
TEST_F(ReadTest, TerminatorReadStopsAtItsMaximumLength) {
    struct Case {
        std::string sent;
        int expectedCode; // 0: the read completes with everything sent
    };
    const Case cases[] = {
        {std::string(8190, 'a'), 6},
        {std::string(8188, 'a') + "\r\n", 0},
        {std::string(8189, 'a') + "\r\n", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.size());
        // The fixture's delegate is shared by every case, so each case compares against the read
        // count it found on entry.
        std::size_t before = 0;
        {
            auto guard = delegate->lock();
            before = delegate->reads.size();
        }
        // Each case uses a fresh connection. connectClient picks the accepted socket by its
        // position in accept order.
        auto [client, sock] = connectClient();
        sock->readDataToData(GCDAsyncSocket::CRLFData(), 5.0, 8190, 10);
        ASSERT_TRUE(client.send(c.sent));
        if (c.expectedCode == 0) {
            ASSERT_TRUE(delegate->waitUntil([&] { return delegate->reads.size() > before; }));
            auto guard = delegate->lock();
            EXPECT_EQ(delegate->reads.back().data.text(), c.sent);
            sock->disconnect();
            continue;
        }
        ASSERT_TRUE(delegate->waitUntil([&] {
            return !delegate->disconnects.empty() && delegate->disconnects.back().sock == sock;
        }));
        auto guard = delegate->lock();
        EXPECT_EQ(errorCode(delegate->disconnects.back().error), c.expectedCode);
        EXPECT_EQ(delegate->disconnects.back().error->domain, "GCDAsyncSocketErrorDomain");
        EXPECT_EQ(delegate->disconnects.back().error->description,
                  "Read operation reached set maximum length");
        // A read that fails at its maximum length delivers none of its bytes.
        EXPECT_EQ(delegate->reads.size(), before);
        // Clearing the list keeps this case's failure from being taken for the next case's.
        delegate->disconnects.clear();
    }
}

// No data arrives within 0.2 s, and the delegate grants no extension because readExtensions is
// empty, so the timeout question is asked once and the read ends the connection.
TEST_F(ReadTest, ReadTimeOutClosesOnceWithCodeFour) {
    auto [client, sock] = connectClient();
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 0.2, 10);
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    // Anything the close could still submit is on one of these two queues.
    sock->performBlock([] {});
    delegate->drain();
    auto guard = delegate->lock();
    ASSERT_EQ(delegate->disconnects.size(), 1u);
    EXPECT_EQ(errorCode(delegate->disconnects[0].error), 4);
    EXPECT_EQ(delegate->disconnects[0].error->description, "Read operation timed out");
    ASSERT_EQ(delegate->readQuestions.size(), 1u);
    EXPECT_EQ(delegate->readQuestions[0].tag, 10);
    EXPECT_TRUE(delegate->reads.empty());
    EXPECT_TRUE(sock->isDisconnected());
}

// The first question, at 0.2 s, is granted 0.2 s more. The second, at 0.4 s, falls past the end of
// readExtensions and gets 0, so the read times out with 3 of its 6 bytes received.
TEST_F(ReadTest, GrantedExtensionsKeepTheReadAlive) {
    delegate->readExtensions = {0.2};
    auto [client, sock] = connectClient();
    sock->readDataToLength(6, 0.2, 11);
    ASSERT_TRUE(client.send("abc"));
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    ASSERT_EQ(delegate->readQuestions.size(), 2u);
    // Exact equality means elapsed is reported as the sum of the timeout and the extensions
    // granted so far, not as measured time.
    EXPECT_DOUBLE_EQ(delegate->readQuestions[0].elapsed, 0.2);
    EXPECT_DOUBLE_EQ(delegate->readQuestions[1].elapsed, 0.4);
    EXPECT_EQ(delegate->readQuestions[1].bytesDone, 3u);
    EXPECT_EQ(errorCode(delegate->disconnects[0].error), 4);
}

// One timer serves packet after packet: a deadline left by a finished read
// must not end a later, longer one, and a later, shorter one must still end.
TEST_F(ReadTest, EachReadKeepsItsOwnDeadline) {
    // The 0.2 s deadline of tag 20 would have passed during the 600 ms pause. Read 21, with 30 s,
    // must survive it, and read 22, with 0.2 s, must still time out. Only read 22 is ever asked
    // about.
    auto [client, sock] = connectClient();
    sock->readDataToLength(3, 0.2, 20);
    ASSERT_TRUE(client.send("abc"));
    ASSERT_TRUE(delegate->waitUntil([&] { return delegate->reads.size() == 1; }));
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 30.0, 21);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(client.send("x\r\n"));
    ASSERT_TRUE(delegate->waitUntil([&] { return delegate->reads.size() == 2; }));
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 0.2, 22);
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    ASSERT_EQ(delegate->readQuestions.size(), 1u);
    EXPECT_EQ(delegate->readQuestions[0].tag, 22);
    EXPECT_EQ(errorCode(delegate->disconnects[0].error), 4);
}

TEST_F(ReadTest, PeerCloseWhileReadingClosesWithCodeSeven) {
    auto [client, sock] = connectClient();
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 5.0, 10);
    // performBlock makes the socket's queue take the read in before the client closes, so the
    // close meets a pending read.
    sock->performBlock([] {});
    client.close();
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    EXPECT_EQ(errorCode(delegate->disconnects[0].error), 7);
    EXPECT_EQ(delegate->disconnects[0].error->description, "Socket closed by remote peer");
}

// The client sends and closes before any read is queued, and the hook chains a new read after each
// one. The two terminated lines are delivered. "three" has no terminator, so the third read ends
// with code 7 and those bytes never appear as a read.
TEST_F(ReadTest, BytesBufferedBeforeEndOfStreamAreStillDelivered) {
    auto [client, sock] = connectClient();
    ASSERT_TRUE(client.send("one\r\ntwo\r\nthree"));
    client.close();
    delegate->onRead = [](const RecordingDelegate::Read& read) {
        read.sock->readDataToData(GCDAsyncSocket::CRLFData(), 5.0, read.tag + 1);
    };
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 5.0, 1);
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    ASSERT_EQ(delegate->reads.size(), 2u);
    EXPECT_EQ(delegate->reads[0].data.text(), "one\r\n");
    EXPECT_EQ(delegate->reads[1].data.text(), "two\r\n");
    EXPECT_EQ(errorCode(delegate->disconnects[0].error), 7);
}

// With no read pending, end of stream is still noticed and ends the connection with code 7.
TEST_F(ReadTest, PeerCloseWithNoReadPendingClosesWithCodeSeven) {
    auto [client, sock] = connectClient();
    sock->performBlock([] {});
    client.close();
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    EXPECT_EQ(errorCode(delegate->disconnects[0].error), 7);
    EXPECT_TRUE(delegate->reads.empty());
}

TEST_F(ReadTest, BytesArrivingWithNoReadPendingWaitForTheNextRead) {
    auto [client, sock] = connectClient();
    const std::string head = "GET /a HTTP/1.1\r\n\r\n";
    // 12293 bytes, spanning several 4096-byte chunks, so read-ahead cannot hold all of it in one
    // piece.
    const std::string large(3 * 4096 + 5, 'x');
    ASSERT_TRUE(client.send(head + large));
    // However much was read ahead before these reads came, they get it all.
    sock->performBlock([] {});
    sock->readDataToData(headEnd(), 5.0, 1);
    sock->readDataToLength(large.size(), 5.0, 2);
    ASSERT_TRUE(delegate->waitUntil([&] { return delegate->reads.size() == 2; }));
    // Both reads are done before the close, so the close comes with no read pending and ends the
    // connection with code 7.
    client.close();
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    EXPECT_EQ(delegate->reads[0].data.text(), head);
    EXPECT_TRUE(delegate->reads[1].data.text() == large);
    EXPECT_EQ(errorCode(delegate->disconnects[0].error), 7);
}

// After 5 of 10 bytes the progress reports tag 20, 5 done, 10 in total and a fraction of 0.5.
TEST_F(ReadTest, FixedLengthReadReportsPartialProgress) {
    delegate->partialProgress = true;
    auto [client, sock] = connectClient();
    sock->readDataToLength(10, 5.0, 20);
    auto partialTotal = [&] {
        std::size_t total = 0;
        // partialTotal is called only with the delegate's mutex held: waitUntil runs its predicate
        // under it, and the last call follows lock().
        for (const auto& [tag, length] : delegate->partialReads) {
            EXPECT_EQ(tag, 20);
            total += length;
        }
        return total;
    };
    ASSERT_TRUE(client.send("01234"));
    ASSERT_TRUE(delegate->waitUntil([&] { return partialTotal() == 5; }));
    const auto progress = sock->progressOfReadReturningTag();
    EXPECT_EQ(progress.tag, 20);
    EXPECT_EQ(progress.bytesDone, 5u);
    EXPECT_EQ(progress.total, 10u);
    EXPECT_DOUBLE_EQ(progress.fraction, 0.5);

    // "56789" completes the 10-byte read and "extra" is left in the buffer. The partial total
    // stays at 5, so the chunk that completes a read is not reported as partial progress.
    ASSERT_TRUE(client.send("56789extra"));
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->reads.empty(); }));
    auto guard = delegate->lock();
    EXPECT_EQ(partialTotal(), 5u);
    EXPECT_EQ(delegate->reads[0].data.text(), "0123456789");
    // With no read in progress the fraction is NaN.
    EXPECT_TRUE(std::isnan(sock->progressOfReadReturningTag().fraction));
}

// The buffer starts as four 'x' bytes. The 6-byte read at offset 4 grows it to 10, and the
// delivered data points into it at offset 4, so no copy was made.
TEST_F(ReadTest, ReadIntoCallersBufferAtOffsetIsNotCopied) {
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(4, 'x');
    auto [client, sock] = connectClient();
    sock->readDataToLength(6, 5.0, buffer, 4, 30);
    ASSERT_TRUE(client.send("abcdef"));
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->reads.empty(); }));
    auto guard = delegate->lock();
    const SocketData& data = delegate->reads[0].data;
    EXPECT_EQ(data.text(), "abcdef");
    EXPECT_EQ(data.data(), buffer->data() + 4);
    EXPECT_EQ(std::string(buffer->begin(), buffer->end()), "xxxxabcdef");
}

TEST_F(ReadTest, OpenEndedReadHonoursMaximumLength) {
    auto [client, sock] = connectClient();
    ASSERT_TRUE(client.send("0123456789"));
    delegate->onRead = [](const RecordingDelegate::Read& read) {
        if (read.tag == 40) {
            // A maximum of 0 here receives all six remaining bytes.
            read.sock->readDataWithTimeout(5.0, nullptr, 0, 0, 41);
        }
    };
    // The maximum of 4 cuts the first open-ended read to "0123" even though ten bytes are waiting.
    sock->readDataWithTimeout(5.0, nullptr, 0, 4, 40);
    ASSERT_TRUE(delegate->waitUntil([&] {
        std::size_t total = 0;
        for (const auto& read : delegate->reads) {
            total += read.data.size();
        }
        return total == 10;
    }));
    auto guard = delegate->lock();
    EXPECT_EQ(delegate->reads[0].data.text(), "0123");
    EXPECT_EQ(delegate->reads[1].data.text(), "456789");
}

// The first seven reads are each invalid and dropped without a callback. They ask for zero length,
// an empty terminator, a maximum of 1 shorter than the 2-byte terminator, offset 4 into a 3-byte
// buffer (three times), and offset 1 with no buffer. Only tag 8 may produce a read.
TEST_F(ReadTest, InvalidReadsAreDropped) {
    auto [client, sock] = connectClient();
    auto small = std::make_shared<std::vector<std::uint8_t>>(3);
    const std::uint8_t empty[1] = {};
    sock->readDataToLength(0, 5.0, 1);
    sock->readDataToData(std::span(empty, 0), 5.0, 2);
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 5.0, 1, 3);
    sock->readDataToLength(4, 5.0, small, 4, 4);
    sock->readDataWithTimeout(5.0, small, 4, 5);
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 5.0, small, 4, 6);
    sock->readDataWithTimeout(5.0, nullptr, 1, 7);
    sock->readDataToLength(3, 5.0, 8);
    ASSERT_TRUE(client.send("abc"));
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->reads.empty(); }));
    // Flushing the socket queue and then the delegate queue ensures that no dropped read could
    // still report after the count is taken.
    sock->performBlock([] {});
    delegate->drain();
    auto guard = delegate->lock();
    ASSERT_EQ(delegate->reads.size(), 1u);
    EXPECT_EQ(delegate->reads[0].tag, 8);
    EXPECT_EQ(delegate->reads[0].data.text(), "abc");
}

// Nine bytes are sent, but only the two reads queued before disconnectAfterReading run; "ghi" is
// never read, and the disconnect carries no error.
TEST_F(ReadTest, DisconnectAfterReadingFinishesTheQueuedReads) {
    auto [client, sock] = connectClient();
    sock->readDataToLength(3, 5.0, 1);
    sock->readDataToLength(3, 5.0, 2);
    sock->disconnectAfterReading();
    sock->readDataToLength(3, 5.0, 3); // refused: queued after the request
    ASSERT_TRUE(client.send("abcdefghi"));
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    ASSERT_EQ(delegate->reads.size(), 2u);
    EXPECT_EQ(delegate->reads[1].data.text(), "def");
    EXPECT_FALSE(delegate->disconnects[0].error.has_value());
}

// With auto-disconnect off, the peer's shutdownWrite produces one socketDidCloseReadStream instead
// of a disconnect. The socket can still write "reply", and disconnectAfterWriting then closes it
// so that receiveToEnd sees the end of the stream.
TEST_F(ReadTest, HalfDuplexKeepsWritingAfterThePeersEnd) {
    auto [client, sock] = connectClient();
    sock->setAutoDisconnectOnClosedReadStream(false);
    EXPECT_FALSE(sock->autoDisconnectOnClosedReadStream());
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 5.0, 1);
    ASSERT_TRUE(client.send("request\r\n"));
    client.shutdownWrite();
    ASSERT_TRUE(delegate->waitUntil([&] { return delegate->readStreamClosures == 1; }));
    sock->writeData(SocketData::copyOf("reply"), 5.0, 2);
    sock->disconnectAfterWriting();
    EXPECT_EQ(client.receiveToEnd(), "reply");
    ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->disconnects.empty(); }));
    auto guard = delegate->lock();
    EXPECT_EQ(delegate->reads[0].data.text(), "request\r\n");
    EXPECT_EQ(delegate->writes, std::vector<long>{2});
    EXPECT_FALSE(delegate->disconnects[0].error.has_value());
    EXPECT_EQ(delegate->readStreamClosures, 1);
}

} // namespace
} // namespace tarvo::net::test
