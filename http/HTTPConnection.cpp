/*
 * Implements the connection's lifecycle: construction and socket attachment, start and stop, the
 * response delegate calls, and the routing of socket write completions. Every deferred step goes
 * through runOnQueue, which holds the connection until its block runs. Queued output is counted in
 * responseDataSizes_ and writeQueueSize_, and each completed body write drops one entry. At the
 * end of a response, responseDidEnd clears the state and then either reads the next request or
 * disconnects. socketDidDisconnect then calls die, which posts the death notification.
 */
#include "http/HTTPConnection.h"

#include "http/HTTPConnectionLog.h"
#include "http/HTTPNotificationCenter.h"

namespace tarvo {

// A config that carries a queue supplies the connection queue; otherwise a queue of the
// connection's own is made.
HTTPConnection::HTTPConnection(ConstructionKey, std::shared_ptr<net::GCDAsyncSocket> socket,
                               std::shared_ptr<const HTTPConfig> config)
    : connectionQueue_(config && config->queue()
                           ? config->queue()
                           : dispatch::DispatchQueue::create("HTTPConnection")),
      asyncSocket_(std::move(socket)), config_(std::move(config)) {
    // A missing config is replaced by an empty one on the same queue, so config_ is never null
    // after construction.
    if (!config_) {
        config_ = std::make_shared<const HTTPConfig>(std::weak_ptr<HTTPServer>(), std::nullopt,
                                                     nullptr, std::nullopt, connectionQueue_);
    }
}

HTTPConnection::~HTTPConnection() {
    // The delegate is cleared before disconnecting, so this disconnect is not routed back to a
    // connection being destroyed.
    if (asyncSocket_) {
        asyncSocket_->synchronouslySetDelegate({}, nullptr);
        asyncSocket_->disconnect();
    }
    if (httpResponse_) {
        httpResponse_->connectionDidClose();
    }
}

void HTTPConnection::attachSocket() {
    // Synchronously, so that a close from now on reaches this connection; a
    // close that came earlier is seen by startConnection().
    if (asyncSocket_) {
        asyncSocket_->synchronouslySetDelegate(
            std::weak_ptr<net::GCDAsyncSocketDelegate>(shared_from_this()), connectionQueue_);
    }
}

void HTTPConnection::runOnQueue(std::function<void(HTTPConnection&)> block) {
    // The block holds a shared_ptr to the connection, so the connection outlives every queued
    // block. shared_from_this needs the object to be owned by a shared_ptr already, which create()
    // ensures.
    connectionQueue_->async(
        [self = shared_from_this(), block = std::move(block)] { block(*self); });
}

void HTTPConnection::start() {
    runOnQueue([](HTTPConnection& c) {
        // Checked on the queue, so repeated or concurrent start() calls run startConnection() only
        // once.
        if (c.started_) {
            return;
        }
        c.started_ = true;
        c.startConnection();
    });
}

void HTTPConnection::stop() {
    runOnQueue([](HTTPConnection& c) {
        if (c.asyncSocket_) {
            c.asyncSocket_->disconnect();
        }
    });
}

void HTTPConnection::responseHasAvailableData(HTTPResponse& sender) {
    // Only compared, never followed: the sender may be gone by then.
    const HTTPResponse* senderAddress = &sender;
    runOnQueue([senderAddress](HTTPConnection& c) {
        if (senderAddress != c.httpResponse_.get()) {
            HTTP_CONNECTION_WARN(c, "{} - Sender is not current httpResponse",
                                 "responseHasAvailableData");
            return;
        }
        // Once the response's last bytes are queued, or once the socket is gone, later data
        // reports are ignored.
        if (c.lastResponseBytesQueued_ || !c.asyncSocket_) {
            return;
        }
        // The first report sends the head. Later reports resume the body form already chosen: no
        // ranges means a standard body, one range a single-range body, and more ranges a multipart
        // body.
        if (!c.sentResponseHeaders_) {
            c.sendResponseHeadersAndBody();
        } else if (c.ranges_.empty()) {
            c.continueSendingStandardResponseBody();
        } else if (c.ranges_.size() == 1) {
            c.continueSendingSingleRangeResponseBody();
        } else {
            c.continueSendingMultiRangeResponseBody();
        }
    });
}

void HTTPConnection::responseDidAbort(HTTPResponse& sender) {
    const HTTPResponse* senderAddress = &sender;
    runOnQueue([senderAddress](HTTPConnection& c) {
        if (senderAddress != c.httpResponse_.get()) {
            HTTP_CONNECTION_WARN(c, "{} - Sender is not current httpResponse", "responseDidAbort");
            return;
        }
        if (c.asyncSocket_) {
            c.asyncSocket_->disconnectAfterWriting();
        }
    });
}

void HTTPConnection::socketDidReadData(const std::shared_ptr<net::GCDAsyncSocket>& /*sock*/,
                                       const net::SocketData& data, long tag) {
    // Only data read under the header tag while a request is being parsed is handled.
    if (tag == HTTP_REQUEST_HEADER && request_) {
        didReadHeaderLines(data);
    }
}

void HTTPConnection::socketDidWriteDataWithTag(const std::shared_ptr<net::GCDAsyncSocket>& /*sock*/,
                                               long tag) {
    // Each body tag first releases the size of the piece just written, then resumes the same body
    // form. The chunk footer drops no size and only resumes.
    switch (tag) {
    case HTTP_PARTIAL_RESPONSE_BODY:
        dropOldestDataSize();
        continueSendingStandardResponseBody();
        break;
    case HTTP_CHUNKED_RESPONSE_BODY:
        dropOldestDataSize();
        continueSendingStandardResponseBody();
        break;
    case HTTP_CHUNKED_RESPONSE_FOOTER:
        continueSendingStandardResponseBody();
        break;
    case HTTP_PARTIAL_RANGE_RESPONSE_BODY:
        dropOldestDataSize();
        continueSendingSingleRangeResponseBody();
        break;
    case HTTP_PARTIAL_RANGES_RESPONSE_BODY:
        dropOldestDataSize();
        continueSendingMultiRangeResponseBody();
        break;
    case HTTP_RESPONSE:
    case HTTP_FINAL_RESPONSE:
        responseDidEnd(tag);
        break;
    default:
        break;
    }
}

void HTTPConnection::dropOldestDataSize() {
    // A completion with no recorded size leaves both counters unchanged.
    if (!responseDataSizes_.empty()) {
        writeQueueSize_ -= responseDataSizes_.front();
        responseDataSizes_.pop_front();
    }
}

void HTTPConnection::responseDidEnd(long tag) {
    dropOldestDataSize();
    if (httpResponse_) {
        httpResponse_->connectionDidClose();
    }
    // The response's own data has been written in full; nothing of it stays.
    responseDataSizes_.clear();
    writeQueueSize_ = 0;
    // Without a socket there is nothing to read next, so only the request state is cleared.
    if (!asyncSocket_) {
        finishResponse();
        return;
    }
    // HTTP_FINAL_RESPONSE closes the connection whatever shouldDie() would say.
    if (tag == HTTP_FINAL_RESPONSE) {
        finishResponse();
        asyncSocket_->disconnect();
        return;
    }
    // shouldDie() needs the request, which finishResponse() clears.
    const bool dying = shouldDie();
    finishResponse();
    if (dying) {
        asyncSocket_->disconnect();
        return;
    }
    // Keep-alive: the same socket reads the next request.
    startReadingRequest();
}

void HTTPConnection::finishResponse() {
    request_.reset();
    httpResponse_.reset();
    ranges_.clear();
    rangesHeaders_.clear();
    rangesBoundry_.clear();
    rangeIndex_ = 0;
}

void HTTPConnection::socketDidDisconnect(const std::shared_ptr<net::GCDAsyncSocket>& sock,
                                         const std::optional<Error>& /*error*/) {
    // Only the current socket's disconnect ends the connection.
    if (sock != asyncSocket_) {
        return;
    }
    asyncSocket_.reset();
    die();
}

void HTTPConnection::die() {
    // die() may be reached more than once; only the first call tells the response and posts the
    // notification.
    if (isDead_) {
        return;
    }
    isDead_ = true;
    if (httpResponse_) {
        httpResponse_->connectionDidClose();
        httpResponse_.reset();
    }
    // On a later turn, so that the server's release of this connection
    // never happens inside one of its own callbacks.
    runOnQueue([](HTTPConnection& c) {
        HTTPNotificationCenter::defaultCenter().post(kHTTPConnectionDidDieNotification,
                                                     c.shared_from_this());
    });
}

} // namespace tarvo
