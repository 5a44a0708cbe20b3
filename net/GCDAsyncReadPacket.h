#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "net/GCDAsyncSocketPreBuffer.h"
#include "net/SocketData.h"

namespace tarvo::net {

// One queued read: open-ended (readLength 0, no terminator), fixed-length
// (readLength > 0) or to a terminator. Bytes land in `buffer` from
// `startOffset`; the buffer is the caller's or one the packet made.
class GCDAsyncReadPacket {
public:
    using Buffer = std::shared_ptr<std::vector<std::uint8_t>>;

    // A null `buffer` makes the packet own one: `readLength` bytes for a
    // fixed-length read, else empty.
    GCDAsyncReadPacket(Buffer buffer, std::size_t startOffset, std::size_t maxLength,
                       double timeout, std::size_t readLength, std::vector<std::uint8_t> term,
                       long tag);

    bool isTermRead() const { return !term.empty(); }

    // Grows the buffer so that `bytesToRead` more bytes fit behind the data.
    void ensureCapacityForAdditionalDataOfLength(std::size_t bytesToRead);
    // Where the next byte of data goes.
    std::uint8_t* writePointer() { return buffer->data() + startOffset + bytesDone; }

    // How much of `bytesAvailable` an open-ended or fixed-length read takes.
    std::size_t readLengthForNonTermWithHint(std::size_t bytesAvailable) const;

    // How much of `bytesAvailable` a terminator read takes from the
    // descriptor, and whether those bytes must go through the pre-buffer
    // (when the packet's buffer lacks the room).
    std::size_t readLengthForTermWithHint(std::size_t bytesAvailable, bool& shouldPreBuffer) const;

    // How many pre-buffered bytes a terminator read takes: up to and
    // including the terminator (searched across the packet's tail and the
    // pre-buffer) when found, else all of them; bounded by maxLength.
    std::size_t readLengthForTermWithPreBuffer(const GCDAsyncSocketPreBuffer& preBuffer,
                                               bool& found) const;

    // For a read of whole lines whose first line is in: how many bytes at
    // the front of the pre-buffer are further whole lines (each at most
    // maxLength long), up to and including a line that is the terminator
    // alone; nothing when the first line was that line already.
    std::size_t readLengthForFurtherLines(const GCDAsyncSocketPreBuffer& preBuffer) const;
    // After `numBytes` were read straight into the buffer behind the data:
    // the number of those bytes that follow the terminator, or nullopt when
    // the terminator is not there yet.
    std::optional<std::size_t> searchForTermAfterPreBuffering(std::size_t numBytes) const;

    // The completed read's bytes, without copying; trims the buffer back.
    SocketData takeResult();

    Buffer buffer;
    std::size_t startOffset = 0;
    std::size_t bytesDone = 0;
    std::size_t maxLength = 0;
    double timeout = -1;
    std::size_t readLength = 0;
    std::vector<std::uint8_t> term;
    // A read of whole lines (GCDAsyncSocket::readLinesToData): maxLength
    // bounds each line rather than the whole read.
    bool takesLines = false;
    bool bufferOwner = false;
    std::size_t originalBufferLength = 0;
    long tag = 0;
};

} // namespace tarvo::net
