#pragma once

#include <cstddef>

namespace tarvo::dispatch {

// Measures what a ready descriptor offers, for DispatchSource::data(): the
// bytes waiting to be read (or pending connections on a listening socket),
// and an estimate of the room for writing.
class DescriptorProbe {
public:
    // Looks at the descriptor's file type once.
    static DescriptorProbe forDescriptor(int fd);

    // Bytes the kernel reports readable; at least 1 on a listening socket
    // (the number of pending connections where the kernel tells it).
    std::size_t readable(int fd) const;

    // Free space in the socket's send buffer or the pipe; 0 when unknown.
    std::size_t writable(int fd) const;

private:
    enum class Type { Socket, Pipe, Other };
    explicit DescriptorProbe(Type type) : type_(type) {}
    Type type_;
};

} // namespace tarvo::dispatch
