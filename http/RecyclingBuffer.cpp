#include "http/RecyclingBuffer.h"

#include <algorithm>
#include <new>

namespace tarvo {

std::uint8_t* RecyclingBuffer::prepare(std::size_t length) {
    // A block is lent while any view made by commit() is alive; the last
    // view's release clears the flag (release order), so an acquire load that
    // sees it clear may write into the bytes again.
    const bool reusable = block_ && !block_->lent.load(std::memory_order_acquire);
    try {
        if (!reusable) {
            const std::size_t size = block_ ? std::max(length, block_->bytes.size()) : length;
            block_ = std::make_shared<Block>(*pool_, pool_->take(size));
        } else if (block_->bytes.size() < length) {
            block_->bytes.resize(length);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return block_->bytes.data();
}

net::SocketData RecyclingBuffer::commit(std::size_t length) {
    if (!block_ || length == 0) {
        return {};
    }
    block_->lent.store(true, std::memory_order_relaxed);
    // The views own a lease on the block; the block itself outlives this
    // buffer for as long as a lease does.
    struct Lease {
        explicit Lease(std::shared_ptr<Block> lentBlock) : block(std::move(lentBlock)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { block->lent.store(false, std::memory_order_release); }

        std::shared_ptr<Block> block;
    };
    auto lease = std::make_shared<Lease>(block_);
    const std::vector<std::uint8_t>* bytes = &block_->bytes;
    net::SocketData::Storage storage(std::move(lease), bytes);
    return net::SocketData(std::move(storage), 0, length);
}

std::size_t RecyclingBuffer::capacity() const {
    return block_ ? block_->bytes.size() : 0;
}

} // namespace tarvo
