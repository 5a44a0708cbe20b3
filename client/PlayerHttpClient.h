#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/PlayerUrl.h"
#include "platform/foundation/Result.h"

namespace tarvo::player {

struct ResponseHead {
    int status = 0;
    std::string reason;
    std::map<std::string, std::string> headers; // names in lower case

    std::optional<std::string> header(const std::string& lowerCaseName) const;
    std::optional<std::uint64_t> contentLength() const;
};

// One request over one blocking connection that closes after it, the way a
// simple player asks: GET with the signed "Authorization" header.
class PlayerHttpClient {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Receives the body piece by piece; returns false to stop reading.
    using BodySink = std::function<bool(std::span<const char>)>;
    // Sees the head first and chooses where the body goes.
    using HeadHandler = std::function<BodySink(const ResponseHead&)>;

    // Sends the request, reads the head and then the body. A refused
    // connection says that no server listens at the URL's host and port.
    static Result<ResponseHead> get(const PlayerUrl& url, const Headers& headers,
                                    const HeadHandler& onHead);
};

} // namespace tarvo::player
