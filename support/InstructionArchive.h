#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Result.h"

namespace tarvo::support {

// The instruction stream between a client and the privileged tool: an
// unsigned 64-bit length in host byte order, then that many bytes of a
// binary property list whose root is a dictionary with string keys.
class InstructionArchive {
public:
    using Dictionary = PlistValue::Dictionary;

    // Lengths above this are refused before anything is allocated.
    static constexpr std::uint64_t kMaxLength = 16 * 1024 * 1024;

    enum ReadFailure {
        ShortLength = 1, // fewer than 8 bytes of length arrived
        TooLong,         // the length is above kMaxLength
        ShortPayload,    // the peer closed before the whole archive arrived
        NotADictionary,  // the archive does not decode to a dictionary
    };
    static constexpr const char* kErrorDomain = "TarvoInstructionArchive";

    static std::vector<std::uint8_t> encode(const Dictionary& instructions);
    static Result<Dictionary> decode(std::span<const std::uint8_t> archive);

    // Writes the length and the archive; false when either was written short.
    static bool writeFramed(int fd, const Dictionary& instructions);

    // Reads one framed archive; the error's code is a ReadFailure.
    static Result<Dictionary> readFramed(int fd);
};

} // namespace tarvo::support
