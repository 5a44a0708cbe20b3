#pragma once

namespace tarvo {

class HTTPResponse;

// What a response tells the connection it belongs to. Both calls may come
// from any thread; the connection moves them onto its own queue and ignores
// them when `sender` is no longer its current response.
class HTTPResponseDelegate {
public:
    virtual ~HTTPResponseDelegate() = default;

    // Data (or, for a response that delays its head, the head) is ready now.
    virtual void responseHasAvailableData(HTTPResponse& sender) = 0;
    // The response failed; the connection closes once its queued writes are
    // out, so the client sees a short body.
    virtual void responseDidAbort(HTTPResponse& sender) = 0;
};

} // namespace tarvo
