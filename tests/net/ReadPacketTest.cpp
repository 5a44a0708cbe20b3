/*
 * Tests the socket read pre-buffer and GCDAsyncReadPacket, using helpers that write bytes the way
 * the socket does: reserve capacity, copy to the write pointer, then record the count. The cases
 * cover growing the pre-buffer without losing unread bytes, finding a terminator split between the
 * packet and the pre-buffer, and how many buffered lines a line read takes. The last cases check
 * the overflow count after a direct read, and how takeResult trims a packet-owned buffer versus a
 * caller's buffer.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "net/GCDAsyncReadPacket.h"
#include "net/GCDAsyncSocketPreBuffer.h"

namespace tarvo::net {
namespace {

// Reserve, copy, then commit: didWrite makes the bytes readable only after they are in place.
void put(GCDAsyncSocketPreBuffer& preBuffer, const std::string& bytes) {
    preBuffer.ensureCapacityForWrite(bytes.size());
    std::memcpy(preBuffer.writeBuffer(), bytes.data(), bytes.size());
    preBuffer.didWrite(bytes.size());
}

// The bytes between the read and write positions, the part not yet consumed.
std::string unread(const GCDAsyncSocketPreBuffer& preBuffer) {
    return {reinterpret_cast<const char*>(preBuffer.readBuffer()), preBuffer.availableBytes()};
}

TEST(GCDAsyncSocketPreBuffer, GrowsWithoutLosingUnreadBytes) {
    GCDAsyncSocketPreBuffer preBuffer(16);
    put(preBuffer, "0123456789abcdef");
    preBuffer.didRead(10);
    // Ten bytes were consumed at the front: room for 12 more exists only
    // after the unread six move to the start (or the buffer grows).
    put(preBuffer, "ghijklmnopqr");
    EXPECT_EQ(unread(preBuffer), "abcdefghijklmnopqr");
    // 6 unread bytes plus 12 new ones make 18.
    EXPECT_GE(preBuffer.capacity(), 18u);
    preBuffer.didRead(18);
    EXPECT_EQ(preBuffer.availableBytes(), 0u);
    // Once everything is read, all of the capacity is free again, so the positions went back to
    // the start.
    EXPECT_EQ(preBuffer.availableSpace(), preBuffer.capacity());
}

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Builds a packet that owns its buffer and ends at term. A maxLength of 0 means no cap, as the
// uncapped cases below show.
GCDAsyncReadPacket termRead(const std::string& term, std::size_t maxLength = 0) {
    return GCDAsyncReadPacket(nullptr, 0, maxLength, -1, 0, bytes(term), 1);
}

void feed(GCDAsyncReadPacket& packet, const std::string& text) {
    if (text.empty()) {
        return;
    }
    packet.ensureCapacityForAdditionalDataOfLength(text.size());
    std::memcpy(packet.writePointer(), text.data(), text.size());
    // bytesDone is advanced by hand, as the socket does after copying into the packet.
    packet.bytesDone += text.size();
}

struct TermCase {
    const char* inPacket;
    const char* inPreBuffer;
    std::size_t maxLength;
    std::size_t expectedTake;
    bool expectedFound;
};

TEST(GCDAsyncReadPacket, FindsTerminatorAcrossPacketAndPreBuffer) {
    // expectedTake is how many pre-buffer bytes the packet should take. For example, a packet
    // ending "\r\n\r" needs just the "\n" from the pre-buffer, so it takes 1. With no terminator,
    // all the pre-buffer bytes are taken up to the cap: maxLength 6 stops "aaaa\r\n\r\n" after 6
    // bytes unfound. In the row "aa" plus "aa\r\n\r\n" with maxLength 8, the 2 bytes already in
    // the packet leave room for exactly 6, which complete the terminator.
    const TermCase cases[] = {
        {"", "GET / HTTP/1.1\r\n\r\nnext", 0, 18, true},
        {"GET / HTTP/1.1\r\n\r", "\nnext", 0, 1, true},
        {"GET / HTTP/1.1\r\n", "\r\nnext", 0, 2, true},
        {"GET / HTTP/1.1\r", "\n\r\nnext", 0, 3, true},
        {"abc", "def", 0, 3, false},
        {"", "\r\n\r", 0, 3, false},
        {"", "aaaa\r\n\r\n", 6, 6, false},
        {"aa", "aa\r\n\r\n", 8, 6, true},
        // Starts of the terminator that do not go on to the whole of it.
        {"", "\r\r\n\r\r\n\r\n", 0, 8, true},
        {"", "a\rb\r\nc\r\n\r", 0, 9, false},
        {"", "\r\n\r\r\n\r\n", 0, 7, true},
    };
    for (const TermCase& c : cases) {
        SCOPED_TRACE(std::string(c.inPacket) + "|" + c.inPreBuffer);
        GCDAsyncReadPacket packet = termRead("\r\n\r\n", c.maxLength);
        feed(packet, c.inPacket);
        // A capacity of 4 is smaller than most inputs, so put must grow the pre-buffer.
        GCDAsyncSocketPreBuffer preBuffer(4);
        put(preBuffer, c.inPreBuffer);
        bool found = false;
        EXPECT_EQ(packet.readLengthForTermWithPreBuffer(preBuffer, found), c.expectedTake);
        EXPECT_EQ(found, c.expectedFound);
    }
}

TEST(GCDAsyncReadPacket, LineReadTakesTheWholeLinesAlreadyBuffered) {
    struct Case {
        const char* firstLine;
        const char* inPreBuffer;
        std::size_t maxLineLength;
        const char* expectedTaken;
    };
    // maxLineLength counts the CRLF. "012345678\r\n" is 11 bytes and is taken, while
    // "0123456789\r\n" is 12 bytes and stops the take before it.
    const Case cases[] = {
        // A whole head behind its request line, and the next request after it.
        {"GET / HTTP/1.1\r\n", "Host: x\r\nA: b\r\n\r\nGET /b HTTP/1.1\r\n\r\n", 64,
         "Host: x\r\nA: b\r\n\r\n"},
        // The empty line came first: the head is complete already.
        {"\r\n", "Host: x\r\n\r\n", 64, ""},
        // A line still arriving stays, even a lone CR at the end.
        {"GET / HTTP/1.1\r\n", "Host: x\r\nHost: y", 64, "Host: x\r\n"},
        {"GET / HTTP/1.1\r\n", "Host: x\r\n\r", 64, "Host: x\r\n"},
        // A line longer than allowed stays for the next read, which fails it;
        // one exactly as long as allowed is taken.
        {"A\r\n", "0123456789\r\nB\r\n", 11, ""},
        {"A\r\n", "012345678\r\nB\r\n", 11, "012345678\r\nB\r\n"},
        {"A\r\n", "", 11, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.firstLine) + "|" + c.inPreBuffer);
        GCDAsyncReadPacket packet = termRead("\r\n", c.maxLineLength);
        packet.takesLines = true;
        feed(packet, c.firstLine);
        GCDAsyncSocketPreBuffer preBuffer(64);
        put(preBuffer, c.inPreBuffer);
        // The returned length counts pre-buffer bytes, so it is compared as a prefix of the unread
        // text.
        EXPECT_EQ(unread(preBuffer).substr(0, packet.readLengthForFurtherLines(preBuffer)),
                  c.expectedTaken);
    }
}

TEST(GCDAsyncReadPacket, SearchAfterDirectReadReportsOverflow) {
    GCDAsyncReadPacket packet = termRead("\r\n");
    // The packet holds 9 bytes ending in a lone CR. The 7 bytes copied next are written but not
    // counted in bytesDone, as in a direct read.
    feed(packet, "line one\r");
    packet.ensureCapacityForAdditionalDataOfLength(8);
    std::memcpy(packet.writePointer(), "\nline t", 7);
    // The first new byte, "\n", completes the terminator, and the remaining 6 bytes, "line t", are
    // overflow. With no new bytes the terminator is incomplete.
    EXPECT_EQ(packet.searchForTermAfterPreBuffering(7), std::optional<std::size_t>(6));
    EXPECT_EQ(packet.searchForTermAfterPreBuffering(0), std::nullopt);
}

TEST(GCDAsyncReadPacket, OwnedBufferIsCutToTheBytesRead) {
    GCDAsyncReadPacket packet(nullptr, 0, 0, -1, 0, {}, 3);
    // The owned buffer is grown to hold at least 100 bytes, and takeResult cuts it to the 5 bytes
    // actually read.
    packet.ensureCapacityForAdditionalDataOfLength(100);
    std::memcpy(packet.writePointer(), "hello", 5);
    packet.bytesDone = 5;
    const SocketData result = packet.takeResult();
    EXPECT_EQ(result.text(), "hello");
    EXPECT_EQ(result.storage()->size(), 5u);
}

TEST(GCDAsyncReadPacket, CallersBufferKeepsItsLengthAndIsNotCopied) {
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(bytes("prefix--------"));
    // The caller's 14-byte buffer is read into from offset 6, after "prefix".
    GCDAsyncReadPacket packet(buffer, 6, 0, -1, 0, {}, 4);
    packet.ensureCapacityForAdditionalDataOfLength(64);
    std::memcpy(packet.writePointer(), "abc", 3);
    packet.bytesDone = 3;
    const SocketData result = packet.takeResult();
    EXPECT_EQ(result.text(), "abc");
    // The result points into the caller's own vector at the offset, not at a copy.
    EXPECT_EQ(result.data(), buffer->data() + 6);
    // Grown for the read, cut back to the caller's original 14 bytes.
    EXPECT_EQ(std::string(buffer->begin(), buffer->end()), "prefixabc-----");

    // At offset 14, the end of the buffer, the 4 new bytes lie past the original length, so the
    // buffer stays at 18 bytes instead of being cut back.
    GCDAsyncReadPacket longer(buffer, 14, 0, -1, 0, {}, 5);
    longer.ensureCapacityForAdditionalDataOfLength(64);
    std::memcpy(longer.writePointer(), "tail", 4);
    longer.bytesDone = 4;
    EXPECT_EQ(longer.takeResult().text(), "tail");
    EXPECT_EQ(buffer->size(), 18u);
}

} // namespace
} // namespace tarvo::net
