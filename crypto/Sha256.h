#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvo {

// Streaming SHA-256 that allocates nothing and copies cheaply, so a state
// prepared once (an HMAC key's padded block, say) can be cloned for each use.
// Blocks are compressed with the CPU's SHA instructions where it has them,
// and by portable code otherwise; the choice is made once per process.
// The object wipes its state and buffered bytes when it is destroyed.
class Sha256 {
public:
    static constexpr std::size_t kBlockSize = 64;
    static constexpr std::size_t kDigestSize = 32;
    using Digest = std::array<std::uint8_t, kDigestSize>;

    // How blocks are compressed: the fastest way this CPU offers, or the
    // portable code whatever the CPU (for tests and comparisons).
    enum class Compression { Fastest, Portable };

    Sha256() : Sha256(Compression::Fastest) {}
    explicit Sha256(Compression compression);
    ~Sha256();
    Sha256(const Sha256&) = default;
    Sha256& operator=(const Sha256&) = default;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view text);

    // The digest of everything passed to update so far. The object is left
    // as it was, so more bytes may follow for a longer message's digest.
    Digest finish() const;

    // The digest of `bytes` in one call.
    static Digest hash(std::span<const std::uint8_t> bytes,
                       Compression compression = Compression::Fastest);

    // Whether Compression::Fastest uses the CPU's SHA instructions.
    static bool fastestUsesShaInstructions();

private:
    // Compresses `count` consecutive 64-byte blocks into the eight state words.
    using CompressFunction = void (*)(std::uint32_t* state, const std::uint8_t* blocks,
                                      std::size_t count);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, kBlockSize> buffer_{};
    std::uint64_t length_ = 0; // bytes passed to update
    CompressFunction compress_;
};

} // namespace tarvo
