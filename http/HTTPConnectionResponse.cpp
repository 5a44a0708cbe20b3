// Sending a response: the head, then the body in pieces of at most 512 KiB,
// with never more than 512 KiB of body queued on the socket.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <uuid/uuid.h>

#include "http/HTTPConnection.h"
#include "http/RangeHeaderParser.h"

namespace tarvo {

namespace {

// A random UUID in upper-case text: 36 characters plus the terminator fill the 37-byte buffer.
std::string newBoundary() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

// The end is inclusive: location 100, length 50 of a 1000-byte body gives "bytes 100-149/1000".
std::string contentRange(DDRange range, std::uint64_t contentLength) {
    return fmt::format("bytes {}-{}/{}", range.location, range.location + range.length - 1,
                       contentLength);
}

std::string closingBoundary(const std::string& boundary) {
    return fmt::format("\r\n--{}--\r\n", boundary);
}

// Exclusive end: the first byte after the range.
std::uint64_t rangeEnd(DDRange range) {
    return range.location + range.length;
}

} // namespace

// Builds the head from the response object, then sends either the head alone, head and body in one
// write, or the head followed by streamed body pieces. A delayed response sends nothing here.
void HTTPConnection::sendResponseHeadersAndBody() {
    if (httpResponse_->delayResponseHeaders()) {
        return;
    }
    const bool isChunked = httpResponse_->isChunked();
    const std::uint64_t contentLength = isChunked ? 0 : httpResponse_->contentLength();
    const auto answeredStatus = httpResponse_->status();
    // A status of 300 or more is passed through; none, or any 2xx, is sent as 200, so 201 becomes
    // 200 and 404 stays 404.
    const bool hasErrorStatus = answeredStatus && *answeredStatus >= 300;
    const int status = hasErrorStatus ? *answeredStatus : 200;

    std::optional<HTTPMessage> response;
    bool hasBody = isChunked || contentLength > 0;
    // The range state is reset per request, since the continueSending methods read it later.
    ranges_.clear();
    rangeIndex_ = 0;
    const auto rangeHeader = request_->headerValue("Range");
    if (!isChunked && !hasErrorStatus && rangeHeader) {
        // Ranges are honored only for a fixed-length, non-error body. A header the parser rejects
        // is ignored and the full body is sent; a parse with no satisfiable range gives 416.
        if (auto parsed = RangeHeaderParser::parse(*rangeHeader, contentLength)) {
            ranges_ = std::move(*parsed);
            if (ranges_.empty()) {
                response.emplace(HTTPMessage::createResponse(416));
                response->setHeaderField("Content-Length", "0");
                response->setHeaderField("Content-Range", fmt::format("bytes */{}", contentLength));
                hasBody = false;
            } else if (ranges_.size() == 1) {
                response.emplace(newUniRangeResponse(contentLength));
            } else {
                response.emplace(newMultiRangeResponse(contentLength));
            }
        }
    }
    if (!response) {
        response.emplace(HTTPMessage::createResponse(status));
        if (isChunked) {
            response->setHeaderField("Transfer-Encoding", "chunked");
        } else {
            response->setHeaderField("Content-Length", fmt::format("{}", contentLength));
        }
    }

    const std::string headText = preprocessResponse(*response);
    // HEAD, an empty body or 416: the head is the final write.
    if (request_->method() == "HEAD" || !hasBody) {
        lastResponseBytesQueued_ = true;
        asyncSocket_->writeData(net::SocketData::copyOf(headText), kWriteHeadTimeout,
                                HTTP_RESPONSE);
        return;
    }
    sentResponseHeaders_ = true;
    // A chunked body or several ranges always go through the streaming path.
    if (!isChunked && ranges_.size() <= 1 && writeSmallBodyWithHead(headText)) {
        return;
    }
    asyncSocket_->writeData(net::SocketData::copyOf(headText), kWriteHeadTimeout,
                            HTTP_PARTIAL_RESPONSE_HEADER);
    sendFirstBodyPiece(isChunked);
}

// Returns false only when the body is over kSmallBodyLimit, and the caller then writes the head
// itself; in every other case this method has written the head, so it must not be written again.
bool HTTPConnection::writeSmallBodyWithHead(std::string_view head) {
    const std::uint64_t length =
        ranges_.empty() ? httpResponse_->contentLength() : ranges_.front().length;
    if (length > kSmallBodyLimit) {
        return false;
    }
    // With one range, reading starts at the range's first byte.
    if (!ranges_.empty()) {
        httpResponse_->setOffset(ranges_.front().location);
    }
    // One write instead of two saves a round through the socket queue, its
    // timer and a completion per request, which dominates small files.
    if (const auto source = httpResponse_->fileSource()) {
        if (auto whole = readFileBehindHead(head, source->descriptor, length)) {
            lastResponseBytesQueued_ = true;
            asyncSocket_->writeData(std::move(*whole), kWriteBodyTimeout, HTTP_RESPONSE);
            return true;
        }
        // Short or failed: the response reads again and reports what it meets.
    }
    const auto data = httpResponse_->readDataOfLength(static_cast<std::size_t>(length));
    // The head goes out alone, followed by whatever was read; the rest is left for the
    // continueSending methods.
    if (data.size() < length) {
        // Not all of it is there now: the head, then what came, as usual.
        asyncSocket_->writeData(net::SocketData::copyOf(head), kWriteHeadTimeout,
                                HTTP_PARTIAL_RESPONSE_HEADER);
        if (!data.empty()) {
            writeBodyPiece(data, ranges_.empty() ? HTTP_PARTIAL_RESPONSE_BODY
                                                 : HTTP_PARTIAL_RANGE_RESPONSE_BODY);
        }
        return true;
    }
    // Head and body are copied into one buffer so they go out in a single write.
    auto whole = std::make_shared<std::vector<std::uint8_t>>();
    whole->reserve(head.size() + data.size());
    whole->assign(head.begin(), head.end());
    whole->insert(whole->end(), data.bytes().begin(), data.bytes().end());
    lastResponseBytesQueued_ = true;
    asyncSocket_->writeData(net::SocketData(std::move(whole)), kWriteBodyTimeout, HTTP_RESPONSE);
    return true;
}

// Puts the head at the start of one buffer and reads exactly length bytes of the file, from the
// response's offset, right behind it. Reads interrupted by a signal are retried.
std::optional<net::SocketData>
HTTPConnection::readFileBehindHead(std::string_view head, int descriptor, std::uint64_t length) {
    const std::size_t total = head.size() + static_cast<std::size_t>(length);
    // A small response reuses the connection's buffer: no allocation and no
    // zero-filling per request. A larger one borrows a pooled buffer for as
    // long as its write is queued, so that an idle connection holds at most
    // a small buffer.
    RecyclingBuffer borrowed;
    RecyclingBuffer& buffer = total <= kKeptResponseBufferSize ? responseBuffer_ : borrowed;
    std::uint8_t* bytes = buffer.prepare(total);
    if (bytes == nullptr) {
        return std::nullopt;
    }
    std::memcpy(bytes, head.data(), head.size());
    const std::uint64_t offset = httpResponse_->offset();
    ssize_t result;
    do {
        result = ::pread(descriptor, bytes + head.size(), static_cast<std::size_t>(length),
                         static_cast<off_t>(offset));
    } while (result < 0 && errno == EINTR);
    // A short or failed read, for example a file that shrank, returns nothing and leaves the
    // offset unchanged, so the fallback reads from the same place.
    if (result < 0 || static_cast<std::uint64_t>(result) != length) {
        return std::nullopt;
    }
    // The offset moves past what was sent, so the response knows those bytes are used.
    httpResponse_->setOffset(offset + length);
    return buffer.commit(total);
}

// Content-Length is the range's own length, not the file's.
HTTPMessage HTTPConnection::newUniRangeResponse(std::uint64_t contentLength) {
    const DDRange range = ranges_.front();
    auto response = HTTPMessage::createResponse(206);
    response.setHeaderField("Content-Length", fmt::format("{}", range.length));
    response.setHeaderField("Content-Range", contentRange(range, contentLength));
    return response;
}

// Content-Length counts every part header, every range's bytes and the closing boundary. The
// closing boundary is 4 + 36 + 4 = 44 bytes. The part headers are kept in rangesHeaders_ so that
// the bytes sent are exactly the ones counted.
HTTPMessage HTTPConnection::newMultiRangeResponse(std::uint64_t contentLength) {
    rangesBoundry_ = newBoundary();
    rangesHeaders_.clear();
    std::uint64_t actualContentLength = 0;
    for (const DDRange range : ranges_) {
        auto header = net::SocketData::copyOf(fmt::format("\r\n--{}\r\nContent-Range: {}\r\n\r\n",
                                                          rangesBoundry_,
                                                          contentRange(range, contentLength)));
        actualContentLength += header.size() + range.length;
        rangesHeaders_.push_back(std::move(header));
    }
    actualContentLength += closingBoundary(rangesBoundry_).size();

    auto response = HTTPMessage::createResponse(206);
    response.setHeaderField("Content-Length", fmt::format("{}", actualContentLength));
    response.setHeaderField("Content-Type",
                            fmt::format("multipart/byteranges; boundary={}", rangesBoundry_));
    return response;
}

// Every body piece is counted in writeQueueSize_ and responseDataSizes_, which the send limits
// rely on. Only the HTTP_RESPONSE tag marks the last bytes of the response.
void HTTPConnection::writeBodyPiece(const net::SocketData& data, long tag) {
    responseDataSizes_.push_back(data.size());
    writeQueueSize_ += data.size();
    if (tag == HTTP_RESPONSE) {
        lastResponseBytesQueued_ = true;
    }
    asyncSocket_->writeData(data, kWriteBodyTimeout, tag);
}

// The whole body starts with a read of kReadChunkSize, a single range at its first byte, and
// several ranges with the first part header.
void HTTPConnection::sendFirstBodyPiece(bool isChunked) {
    if (ranges_.empty()) {
        const auto data = httpResponse_->readDataOfLength(kReadChunkSize);
        if (!data.empty()) {
            writeStandardPiece(data, isChunked);
        }
    } else if (ranges_.size() == 1) {
        httpResponse_->setOffset(ranges_.front().location);
        continueSendingSingleRangeResponseBody();
    } else {
        startMultiRangePart();
    }
}

void HTTPConnection::writeStandardPiece(const net::SocketData& data, bool isChunked) {
    if (isChunked) {
        writeChunk(data);
        return;
    }
    // The piece is final when the response reports it is done right after the read.
    writeBodyPiece(data, httpResponse_->isDone() ? HTTP_RESPONSE : HTTP_PARTIAL_RESPONSE_BODY);
}

// Gathers pieces into one chunk up to the smaller of kMaxChunkGather and the free room in the
// write queue. The first piece always fits: with a 512 KiB limit and 400 KiB queued the room is
// 112 KiB, or the first piece's size if that is larger.
void HTTPConnection::writeChunk(const net::SocketData& first) {
    // A streaming response hands out little at a time (a listing, one line
    // per read). Whatever it has ready, up to the room left in the write
    // queue, goes out as one chunk with its size line and CRLF in a single
    // write: one send per chunk instead of three per piece, and the next
    // pieces are produced without waiting for the previous write.
    const std::size_t room =
        std::max(first.size(), kMaxWriteQueueSize - std::min(writeQueueSize(), kMaxWriteQueueSize));
    const std::size_t limit = std::min(room, kMaxChunkGather);
    std::vector<net::SocketData> pieces{first};
    std::size_t payloadSize = first.size();
    while (!httpResponse_->isDone() && payloadSize < limit) {
        auto more = httpResponse_->readDataOfLength(limit - payloadSize);
        if (more.empty()) {
            break;
        }
        payloadSize += more.size();
        pieces.push_back(std::move(more));
    }
    const bool done = httpResponse_->isDone();
    // The size line, the pieces and the CRLF (with the last chunk when done)
    // copied once, into the buffer the socket sends from.
    const std::string sizeLine = fmt::format("{:x}\r\n", payloadSize);
    // When done, the chunk's CR LF is followed by the zero-size last chunk and an empty trailer.
    const std::string_view trailer = done ? "\r\n0\r\n\r\n" : "\r\n";
    auto wire = std::make_shared<std::vector<std::uint8_t>>();
    wire->reserve(sizeLine.size() + payloadSize + trailer.size());
    wire->insert(wire->end(), sizeLine.begin(), sizeLine.end());
    for (const auto& piece : pieces) {
        wire->insert(wire->end(), piece.bytes().begin(), piece.bytes().end());
    }
    wire->insert(wire->end(), trailer.begin(), trailer.end());
    writeBodyPiece(net::SocketData(std::move(wire)),
                   done ? HTTP_RESPONSE : HTTP_CHUNKED_RESPONSE_BODY);
}

// Sends only what fits in the write queue: with 300 KiB queued under a 512 KiB limit it reads at
// most 212 KiB.
void HTTPConnection::continueSendingStandardResponseBody() {
    if (!httpResponse_ || !asyncSocket_ || lastResponseBytesQueued_ ||
        writeQueueSize() >= kMaxWriteQueueSize) {
        return;
    }
    const auto data = httpResponse_->readDataOfLength(kMaxWriteQueueSize - writeQueueSize());
    if (!data.empty()) {
        writeStandardPiece(data, httpResponse_->isChunked());
    }
}

// Sends the rest of the single range from the current offset; once the offset has reached the
// range's end there is nothing more to send.
void HTTPConnection::continueSendingSingleRangeResponseBody() {
    if (!httpResponse_ || !asyncSocket_ || lastResponseBytesQueued_ ||
        writeQueueSize() >= kMaxWriteQueueSize) {
        return;
    }
    const std::uint64_t end = rangeEnd(ranges_.front());
    const std::uint64_t offset = httpResponse_->offset();
    if (end <= offset) {
        return;
    }
    const std::uint64_t remaining = end - offset;
    // A range of a plain file goes out straight from the file, in one
    // write: no read into memory, no copy out of it.
    if (auto source = httpResponse_->fileSource()) {
        const auto length = static_cast<std::size_t>(remaining);
        responseDataSizes_.push_back(length);
        writeQueueSize_ += length;
        lastResponseBytesQueued_ = true;
        asyncSocket_->writeFile(std::move(source->owner), source->descriptor, offset, length,
                                kWriteBodyTimeout, HTTP_RESPONSE);
        httpResponse_->setOffset(end);
        return;
    }
    const auto length = static_cast<std::size_t>(
        std::min<std::uint64_t>(remaining, kMaxWriteQueueSize - writeQueueSize()));
    const auto data = httpResponse_->readDataOfLength(length);
    if (!data.empty()) {
        // The piece is final only when it holds exactly what was left of the range.
        writeBodyPiece(data,
                       data.size() == remaining ? HTTP_RESPONSE : HTTP_PARTIAL_RANGE_RESPONSE_BODY);
    }
}

// Writes the part header for rangeIndex_ (not counted in the queue size), moves the offset to that
// range's start and sends its first piece.
void HTTPConnection::startMultiRangePart() {
    asyncSocket_->writeData(rangesHeaders_[rangeIndex_], kWriteHeadTimeout,
                            HTTP_PARTIAL_RESPONSE_HEADER);
    httpResponse_->setOffset(ranges_[rangeIndex_].location);
    writeMultiRangePiece(kMaxWriteQueueSize - writeQueueSize());
}

// Reads the smaller of what is left of the current range and the given room.
void HTTPConnection::writeMultiRangePiece(std::size_t room) {
    const std::uint64_t remaining = rangeEnd(ranges_[rangeIndex_]) - httpResponse_->offset();
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, room));
    const auto data = httpResponse_->readDataOfLength(length);
    if (!data.empty()) {
        writeBodyPiece(data, HTTP_PARTIAL_RANGES_RESPONSE_BODY);
    }
}

// Continues the current range until its end is reached, then starts the next part; after the last
// range the closing boundary is the final write.
void HTTPConnection::continueSendingMultiRangeResponseBody() {
    if (!httpResponse_ || !asyncSocket_ || lastResponseBytesQueued_ ||
        writeQueueSize() >= kMaxWriteQueueSize) {
        return;
    }
    const std::uint64_t end = rangeEnd(ranges_[rangeIndex_]);
    if (end > httpResponse_->offset()) {
        writeMultiRangePiece(kMaxWriteQueueSize - writeQueueSize());
        return;
    }
    if (++rangeIndex_ >= ranges_.size()) {
        lastResponseBytesQueued_ = true;
        asyncSocket_->writeData(net::SocketData::copyOf(closingBoundary(rangesBoundry_)),
                                kWriteHeadTimeout, HTTP_RESPONSE);
        return;
    }
    startMultiRangePart();
}

} // namespace tarvo
