#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

namespace tarvo::player {

// An http URL split into what a request needs. The target is the path and
// query exactly as written (still percent-encoded): that string is what the
// request line carries and what the signature covers.
struct PlayerUrl {
    std::string host;
    std::string port = "3445";
    std::string target = "/";

    static Result<PlayerUrl> parse(std::string_view text);

    // The same URL with its query replaced by "after=<name>", the name
    // percent-encoded, for resuming a listing after that entry.
    PlayerUrl resumedAfter(std::string_view name) const;

    std::string text() const;
};

// Percent-encodes everything but unreserved characters (RFC 3986).
std::string percentEncodeQueryValue(std::string_view value);

} // namespace tarvo::player
