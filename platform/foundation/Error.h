#pragma once

#include <string>

namespace tarvo {

// An error object as the engine and the socket layer hand it to callers:
// a domain, an integer code, a description and an optional failure reason.
struct Error {
    std::string domain;
    int code = 0;
    std::string description;
    std::string failureReason;

    // An error of the POSIX domain for errno value `err`; the description is
    // strerror's text, the reason (when given) says what failed.
    static Error posix(int err, std::string reason = {});

    // "description" or "description (failure reason)", for log lines.
    std::string toString() const;

    friend bool operator==(const Error&, const Error&) = default;
};

inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";

} // namespace tarvo
