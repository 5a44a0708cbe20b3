#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tarvo {

// Read buffers handed back by finished responses, kept for the next
// response instead of freed: a buffer taken from here is written over as it
// is, so a response that reads a few hundred kilobytes does not pay for
// zero-filling and faulting in fresh memory every time. The pool is bounded
// in the number and the size of the buffers it keeps; a larger buffer is
// simply freed. Buffers may be handed back on any thread.
class ReadBufferPool {
public:
    static constexpr std::size_t kMaxBuffers = 4;
    static constexpr std::size_t kMaxBufferSize = 256 * 1024;

    ReadBufferPool();
    ReadBufferPool(const ReadBufferPool&) = delete;
    ReadBufferPool& operator=(const ReadBufferPool&) = delete;

    // The process's pool.
    static ReadBufferPool& shared();

    // A buffer of at least `length` bytes (its contents are whatever it held
    // last); the buffer last handed back when there is one. Throws
    // std::bad_alloc when the memory cannot be had.
    std::vector<std::uint8_t> take(std::size_t length);
    // Keeps `buffer` for a later take() when there is room for it.
    void giveBack(std::vector<std::uint8_t>&& buffer);

    // The number of buffers kept now.
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> buffers_;
};

} // namespace tarvo
