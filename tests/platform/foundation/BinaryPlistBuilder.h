#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo::test {

// Assembles binary property lists object by object, so that tests can make
// documents no writer would: deep chains, shared references, cycles, bad
// offsets.
class BinaryPlistBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit BinaryPlistBuilder(std::size_t refSize = 4) : refSize_(refSize) {}

    // Adds an object from its encoded bytes; returns its index.
    std::size_t add(Bytes encoded);
    std::size_t addArray(const std::vector<std::uint64_t>& refs);
    std::size_t addDictionary(const std::vector<std::uint64_t>& keys,
                              const std::vector<std::uint64_t>& values);
    std::size_t addAsciiString(const std::vector<std::uint8_t>& text);
    std::size_t addInteger(std::uint8_t value);

    // The document with `top` as root; `objectCount` overrides the count
    // written in the trailer when given.
    Bytes build(std::uint64_t top, std::uint64_t objectCount = 0) const;

private:
    Bytes containerHeader(std::uint8_t kind, std::size_t count) const;
    void appendRef(Bytes& out, std::uint64_t ref) const;

    std::size_t refSize_;
    std::vector<Bytes> objects_;
};

} // namespace tarvo::test
