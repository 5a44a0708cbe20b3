#pragma once

#include <string>

#include "platform/foundation/Error.h"

namespace tarvo::net {

inline constexpr const char* kGCDAsyncSocketErrorDomain = "GCDAsyncSocketErrorDomain";

// The codes of the socket's own error domain.
enum class GCDAsyncSocketError {
    NoError = 0,
    BadConfigError = 1,
    BadParamError = 2,
    ConnectTimeoutError = 3,
    ReadTimeoutError = 4,
    WriteTimeoutError = 5,
    ReadMaxedOutError = 6,
    ClosedError = 7,
    OtherError = 8,
};

// The error objects the socket hands out.
Error badConfigError(std::string message);
Error badParamError(std::string message);
Error connectTimeoutError();
Error readTimeoutError();
Error writeTimeoutError();
Error readMaxedOutError();
Error connectionClosedError();
Error otherError(std::string message);

} // namespace tarvo::net
