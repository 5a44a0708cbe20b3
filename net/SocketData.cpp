/*
 * Builds and reads SocketData views. The constructors clip an offset and length into the shared
 * buffer, and copyOf allocates a fresh buffer for callers without one. data and text derive their
 * pointers from the storage plus the offset.
 */
#include "net/SocketData.h"

#include <algorithm>

namespace tarvo::net {

SocketData::SocketData(Storage storage)
    : storage_(std::move(storage)), length_(storage_ ? storage_->size() : 0) {
}

SocketData::SocketData(Storage storage, std::size_t offset, std::size_t length)
    : storage_(std::move(storage)) {
    const std::size_t size = storage_ ? storage_->size() : 0;
    // For a 10-byte buffer, offset 12 becomes 10 and length 5 becomes min(5, 0) = 0, so the view
    // is empty rather than out of range.
    offset_ = std::min(offset, size);
    length_ = std::min(length, size - offset_);
}

SocketData SocketData::copyOf(std::span<const std::uint8_t> bytes) {
    return SocketData(
        std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
}

SocketData SocketData::copyOf(std::string_view text) {
    return SocketData(std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()));
}

const std::uint8_t* SocketData::data() const {
    // A view without storage yields null; with length 0 the span and string_view built from it
    // remain valid.
    return storage_ ? storage_->data() + offset_ : nullptr;
}

std::string_view SocketData::text() const {
    return {reinterpret_cast<const char*>(data()), length_};
}

} // namespace tarvo::net
