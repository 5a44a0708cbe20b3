#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/SocketData.h"

namespace tarvo {

// One read buffer handed out as shared views (net::SocketData). The buffer is
// reused for the next fill once every view of it has been released; while a
// view is still alive (a write queued on the socket), the next fill gets a
// fresh buffer and the old one is freed with its last view. The buffer grows
// to the largest fill asked for.
class RecyclingBuffer {
public:
    RecyclingBuffer() = default;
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
        std::vector<std::uint8_t> bytes;
        std::atomic<bool> lent{false};
    };

    std::shared_ptr<Block> block_;
};

} // namespace tarvo
