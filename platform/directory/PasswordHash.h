#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

namespace tarvo::directory {

// The password hashes the local directory keeps.
class PasswordHash {
public:
    // A SHA-512 crypt hash ("$6$salt$...") with a salt from the OS's random source.
    static Result<std::string> sha512Crypt(std::string_view password);
    // True when `password` hashes to `hash` (any method crypt knows).
    static bool matches(std::string_view password, std::string_view hash);
    // The NT hash (MD4 of the UTF-16LE text) as 32 upper-case hex digits;
    // empty when the password is not valid UTF-8.
    static std::string ntHash(std::string_view password);
};

} // namespace tarvo::directory
