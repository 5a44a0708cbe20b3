#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::net {

// A run of bytes inside a shared buffer, handed out without copying: the
// bytes of a completed read (a view into the caller's buffer or the buffer
// the read made) and the bytes of a queued write. The buffer stays alive as
// long as any view of it does.
class SocketData {
public:
    using Storage = std::shared_ptr<const std::vector<std::uint8_t>>;

    SocketData() = default;
    // The whole of `storage`.
    explicit SocketData(Storage storage);
    // `length` bytes of `storage` from `offset`; clipped to its end.
    SocketData(Storage storage, std::size_t offset, std::size_t length);

    // Copies of plain bytes or text, for callers that have no shared buffer.
    static SocketData copyOf(std::span<const std::uint8_t> bytes);
    static SocketData copyOf(std::string_view text);

    std::span<const std::uint8_t> bytes() const { return {data(), length_}; }
    const std::uint8_t* data() const;
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }

    // The bytes as characters, valid as long as this view.
    std::string_view text() const;
    std::vector<std::uint8_t> toVector() const { return {bytes().begin(), bytes().end()}; }

    // The buffer this view points into, and where.
    const Storage& storage() const { return storage_; }
    std::size_t offset() const { return offset_; }

private:
    Storage storage_;
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
};

} // namespace tarvo::net
