#include "net/GCDAsyncSocketPreBuffer.h"

#include <cassert>
#include <cstring>

namespace tarvo::net {

GCDAsyncSocketPreBuffer::GCDAsyncSocketPreBuffer(std::size_t capacity) : storage_(capacity) {
}

void GCDAsyncSocketPreBuffer::ensureCapacityForWrite(std::size_t numBytes) {
    if (numBytes <= availableSpace()) {
        return;
    }
    // Space before the read offset cannot be written in place: slide the
    // unread bytes to the front first, and grow only for what is still missing.
    if (readOffset_ > 0) {
        const std::size_t unread = availableBytes();
        std::memmove(storage_.data(), storage_.data() + readOffset_, unread);
        readOffset_ = 0;
        writeOffset_ = unread;
    }
    if (numBytes > availableSpace()) {
        storage_.resize(writeOffset_ + numBytes);
    }
}

void GCDAsyncSocketPreBuffer::didRead(std::size_t bytesRead) {
    assert(bytesRead <= availableBytes());
    readOffset_ += bytesRead;
    if (readOffset_ == writeOffset_) {
        reset();
    }
}

void GCDAsyncSocketPreBuffer::didWrite(std::size_t bytesWritten) {
    assert(bytesWritten <= availableSpace());
    writeOffset_ += bytesWritten;
}

void GCDAsyncSocketPreBuffer::reset() {
    readOffset_ = 0;
    writeOffset_ = 0;
}

} // namespace tarvo::net
