#include "http/ReadBufferPool.h"

#include <utility>

namespace tarvo {

ReadBufferPool::ReadBufferPool() {
    // Handing a buffer back never allocates.
    buffers_.reserve(kMaxBuffers);
}

ReadBufferPool& ReadBufferPool::shared() {
    // Never destroyed: responses may hand buffers back while the process
    // exits.
    static auto* pool = new ReadBufferPool();
    return *pool;
}

std::vector<std::uint8_t> ReadBufferPool::take(std::size_t length) {
    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard lock(mutex_);
        if (!buffers_.empty()) {
            buffer = std::move(buffers_.back());
            buffers_.pop_back();
        }
    }
    // Only the part a smaller buffer grows by is filled.
    if (buffer.size() < length) {
        buffer.resize(length);
    }
    return buffer;
}

void ReadBufferPool::giveBack(std::vector<std::uint8_t>&& buffer) {
    if (buffer.empty() || buffer.size() > kMaxBufferSize) {
        return;
    }
    // A buffer not kept is freed after the lock is released.
    std::vector<std::uint8_t> kept = std::move(buffer);
    std::lock_guard lock(mutex_);
    if (buffers_.size() < kMaxBuffers) {
        buffers_.push_back(std::move(kept));
    }
}

std::size_t ReadBufferPool::size() const {
    std::lock_guard lock(mutex_);
    return buffers_.size();
}

} // namespace tarvo
