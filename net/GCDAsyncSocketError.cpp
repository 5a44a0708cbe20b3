/*
 * Builds the socket's errors. Each carries GCDAsyncSocketErrorDomain, the numeric value of its
 * enum code and a message; the message is fixed for the time-out, maxed-out and closed cases and
 * supplied by the caller for configuration, parameter and other errors.
 */
#include "net/GCDAsyncSocketError.h"

namespace tarvo::net {

namespace {

Error socketError(GCDAsyncSocketError code, std::string description) {
    // The cast turns the scoped enum into the int code; for example, ReadTimeoutError gives 4.
    return Error{kGCDAsyncSocketErrorDomain, static_cast<int>(code), std::move(description), {}};
}

} // namespace

Error badConfigError(std::string message) {
    return socketError(GCDAsyncSocketError::BadConfigError, std::move(message));
}

Error badParamError(std::string message) {
    return socketError(GCDAsyncSocketError::BadParamError, std::move(message));
}

Error connectTimeoutError() {
    return socketError(GCDAsyncSocketError::ConnectTimeoutError,
                       "Attempt to connect to host timed out");
}

Error readTimeoutError() {
    return socketError(GCDAsyncSocketError::ReadTimeoutError, "Read operation timed out");
}

Error writeTimeoutError() {
    return socketError(GCDAsyncSocketError::WriteTimeoutError, "Write operation timed out");
}

Error readMaxedOutError() {
    return socketError(GCDAsyncSocketError::ReadMaxedOutError,
                       "Read operation reached set maximum length");
}

Error connectionClosedError() {
    return socketError(GCDAsyncSocketError::ClosedError, "Socket closed by remote peer");
}

Error otherError(std::string message) {
    return socketError(GCDAsyncSocketError::OtherError, std::move(message));
}

} // namespace tarvo::net
