#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// The signature every request to the library server carries in its
// "Authorization: Hash <digits>" header: the HMAC-SHA-256, under the
// request-signing key that the server and the players share, of the request
// URI exactly as sent in the request line immediately followed by the share
// credential string (login name immediately followed by password).
class RequestSignature {
public:
    // The 32-byte request-signing key, a constant of the protocol.
    static const std::array<std::uint8_t, 32>& key();

    // The 64 lower-case hexadecimal digits for `uri` and `shareCreds`.
    static std::string hexDigest(std::string_view uri, std::string_view shareCreds);

    // True when `hashData` equals hexDigest(uri, shareCreds) without regard
    // to letter case. The comparison takes the same time wherever the first
    // difference lies, so timing tells an attacker nothing about the digest.
    static bool matches(std::string_view hashData, std::string_view uri,
                        std::string_view shareCreds);
};

} // namespace tarvo
