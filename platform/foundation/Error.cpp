#include "platform/foundation/Error.h"

#include <cstring>

namespace tarvo {

Error Error::posix(int err, std::string reason) {
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not be buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return Error{kPosixErrorDomain, err, text, std::move(reason)};
}

std::string Error::toString() const {
    if (failureReason.empty()) {
        return description;
    }
    return description + " (" + failureReason + ")";
}

} // namespace tarvo
