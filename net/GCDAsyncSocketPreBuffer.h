#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo::net {

// Bytes read from the descriptor but not yet handed to a read: a growable
// buffer with a read offset and a write offset. Unread bytes are moved to the
// front before the buffer grows, so the space behind the write offset is
// always real storage.
class GCDAsyncSocketPreBuffer {
public:
    explicit GCDAsyncSocketPreBuffer(std::size_t capacity);

    // Makes room for at least `numBytes` behind the write offset.
    void ensureCapacityForWrite(std::size_t numBytes);

    std::size_t availableBytes() const { return writeOffset_ - readOffset_; }
    const std::uint8_t* readBuffer() const { return storage_.data() + readOffset_; }

    // Writable bytes behind the write offset.
    std::size_t availableSpace() const { return storage_.size() - writeOffset_; }
    std::uint8_t* writeBuffer() { return storage_.data() + writeOffset_; }

    // Consumes `bytesRead` unread bytes; both offsets return to the start
    // once nothing is left.
    void didRead(std::size_t bytesRead);
    // Marks `bytesWritten` bytes behind the write offset as filled.
    void didWrite(std::size_t bytesWritten);
    void reset();

    std::size_t capacity() const { return storage_.size(); }

private:
    std::vector<std::uint8_t> storage_;
    std::size_t readOffset_ = 0;
    std::size_t writeOffset_ = 0;
};

} // namespace tarvo::net
