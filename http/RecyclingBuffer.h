#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "http/ReadBufferPool.h"
#include "net/SocketData.h"

namespace tarvo {

// One read buffer handed out as shared views (net::SocketData). The buffer is
// reused for the next fill once every view of it has been released; while a
// view is still alive (a write queued on the socket), the next fill gets
// another buffer, and the old one goes back to the pool with its last view.
// Buffers come from a ReadBufferPool and are not cleared: a fill writes over
// whatever they held. The buffer grows to the largest fill asked for.
class RecyclingBuffer {
public:
    explicit RecyclingBuffer(ReadBufferPool& pool = ReadBufferPool::shared()) : pool_(&pool) {}
    RecyclingBuffer(const RecyclingBuffer&) = delete;
    RecyclingBuffer& operator=(const RecyclingBuffer&) = delete;

    // Room for `length` bytes, to be filled and then handed out by
    // commit(); null when the memory cannot be had.
    std::uint8_t* prepare(std::size_t length);
    // A view of the first `length` bytes of the buffer last prepared.
    net::SocketData commit(std::size_t length);

    // The size of the current buffer.
    std::size_t capacity() const;

private:
    struct Block {
        Block(ReadBufferPool& owner, std::vector<std::uint8_t> buffer)
            : pool(owner), bytes(std::move(buffer)) {}
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block() { pool.giveBack(std::move(bytes)); }

        ReadBufferPool& pool;
        std::vector<std::uint8_t> bytes;
        std::atomic<bool> lent{false};
    };

    ReadBufferPool* pool_;
    std::shared_ptr<Block> block_;
};

} // namespace tarvo
