#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "net/SocketData.h"

namespace tarvo {

// Header name to value, as a response adds them to its head.
using HTTPHeaderMap = std::map<std::string, std::string>;

// The body of a reply, as a connection pulls it. All calls come from the
// owning connection's queue. A response tells its connection about new data
// or a failure through an HTTPResponseDelegate, which it holds weakly.
class HTTPResponse {
public:
    virtual ~HTTPResponse() = default;

    // The body length in bytes (ignored when the response is chunked).
    virtual std::uint64_t contentLength() const = 0;
    // The position of the next byte readDataOfLength() returns.
    virtual std::uint64_t offset() const = 0;
    // Seeks; called only before reading a range.
    virtual void setOffset(std::uint64_t offset) = 0;

    // At most `length` bytes from the current offset, advancing it.
    //
    // Lifetime: the result is a shared, immutable view. It stays valid for
    // as long as the caller (or the socket it is handed to) keeps it, even
    // past later reads and past the response's own end, so the connection
    // writes it to the socket without copying. A response may recycle its
    // buffer only once every view of it has been released.
    //
    // An empty result means nothing is available now (the response calls
    // responseHasAvailableData() later) or a failure (the response has then
    // called responseDidAbort()).
    virtual net::SocketData readDataOfLength(std::size_t length) = 0;

    // An open file whose bytes, from offset() on, are the body: the
    // connection may send them straight from it instead of reading them.
    // `owner` keeps `descriptor` open for as long as it is held.
    struct FileSource {
        std::shared_ptr<const void> owner;
        int descriptor = -1;
    };
    // Null (the default) when the body is not a file's bytes, or the file
    // cannot be used now (the response then fails on its next read).
    virtual std::optional<FileSource> fileSource() { return std::nullopt; }

    // True once every byte has been handed out.
    virtual bool isDone() const = 0;

    // True holds the head back until the response calls
    // responseHasAvailableData().
    virtual bool delayResponseHeaders() const { return false; }
    // A status of 300 or more replaces 200 and disables range handling;
    // null says nothing about the status.
    virtual std::optional<int> status() const { return std::nullopt; }
    // Headers copied over the response head.
    virtual HTTPHeaderMap httpHeaders() const { return {}; }
    // True sends the body with chunked transfer coding; its length is unknown.
    virtual bool isChunked() const { return false; }
    // The connection is finished with the response (after its last write, or
    // when the connection dies).
    virtual void connectionDidClose() {}
};

} // namespace tarvo
