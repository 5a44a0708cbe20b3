#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvo::support {

// Blocking transfers on a file descriptor that go on after short reads and
// writes (and interrupted calls) until the whole amount has moved.
class DescriptorIo {
public:
    // Reads until `buffer` is full, the peer closes or an error occurs;
    // returns the number of bytes read.
    static std::size_t readFully(int fd, std::span<std::uint8_t> buffer);

    // Writes all of `bytes` unless an error occurs; returns the number written.
    // A closed peer is an error here, never a SIGPIPE.
    static std::size_t writeFully(int fd, std::span<const std::uint8_t> bytes);
};

} // namespace tarvo::support
