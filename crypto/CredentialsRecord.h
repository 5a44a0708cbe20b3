#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

namespace tarvo {

// The credentials record kept in the daemon's "serverInfo" file and in the
// share login cache: the dictionary {"rev" = 1, "name", "pass"} as
// strings-file text, padded, encrypted with the system key and written as
// lower-case hexadecimal text.
class CredentialsRecord {
public:
    // Error codes of decode().
    static constexpr const char* kErrorDomain = "TarvoCredentialsRecordErrorDomain";
    static constexpr int kNotHexadecimal = 1; // odd length or a non-hexadecimal character
    static constexpr int kNotParseable = 2;   // no text end, not a strings file, or incomplete

    std::string name;
    std::string pass;

    static std::string encode(std::string_view name, std::string_view pass);

    // Reads a record from the contents of a credentials file, the way the
    // daemon does: every whole block decrypted, the text taken up to the
    // first zero byte (never past the data) and parsed as a strings file.
    static Result<CredentialsRecord> decode(std::span<const std::uint8_t> fileBytes);

    // The share credential string: the name immediately followed by the password.
    std::string shareCreds() const { return name + pass; }
};

} // namespace tarvo
