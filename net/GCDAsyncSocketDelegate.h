#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "net/SocketData.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace tarvo::net {

class GCDAsyncSocket;

// What a socket reports to its owner. Every call arrives on the socket's
// delegate queue; every default does nothing, so a delegate overrides only
// what it needs.
class GCDAsyncSocketDelegate {
public:
    virtual ~GCDAsyncSocketDelegate() = default;

    // The socket queue for a socket accepted from `address` (the bytes of a
    // sockaddr_in or sockaddr_in6); null lets the new socket make its own.
    virtual std::shared_ptr<dispatch::DispatchQueue>
    newSocketQueueForConnectionFromAddress(const std::vector<std::uint8_t>& /*address*/,
                                           const std::shared_ptr<GCDAsyncSocket>& /*sock*/) {
        return nullptr;
    }

    // A newly accepted socket, which the delegate must keep to keep it open.
    virtual void socketDidAcceptNewSocket(const std::shared_ptr<GCDAsyncSocket>& /*sock*/,
                                          std::shared_ptr<GCDAsyncSocket> /*newSocket*/) {}

    // A completed read; `data` points into the read's buffer without a copy.
    virtual void socketDidReadData(const std::shared_ptr<GCDAsyncSocket>& /*sock*/,
                                   const SocketData& /*data*/, long /*tag*/) {}
    virtual void socketDidWriteDataWithTag(const std::shared_ptr<GCDAsyncSocket>& /*sock*/,
                                           long /*tag*/) {}

    // The partial-progress calls are made only when this answers true, which
    // saves a trip to the delegate queue per transfer for delegates that
    // never look at them.
    virtual bool answersPartialProgress() const { return false; }
    virtual void socketDidReadPartialDataOfLength(const std::shared_ptr<GCDAsyncSocket>& /*sock*/,
                                                  std::size_t /*partialLength*/, long /*tag*/) {}
    virtual void socketDidWritePartialDataOfLength(const std::shared_ptr<GCDAsyncSocket>& /*sock*/,
                                                   std::size_t /*partialLength*/, long /*tag*/) {}

    // Asked when the current read (write) times out: a positive number of
    // seconds extends it; 0 or less lets the socket close with the time-out.
    virtual double socketShouldTimeoutReadWithTag(const std::shared_ptr<GCDAsyncSocket>& /*sock*/,
                                                  long /*tag*/, double /*elapsed*/,
                                                  std::size_t /*bytesDone*/) {
        return 0;
    }
    virtual double socketShouldTimeoutWriteWithTag(const std::shared_ptr<GCDAsyncSocket>& /*sock*/,
                                                   long /*tag*/, double /*elapsed*/,
                                                   std::size_t /*bytesDone*/) {
        return 0;
    }

    // The peer ended its side while half-duplex is allowed; writing goes on.
    virtual void socketDidCloseReadStream(const std::shared_ptr<GCDAsyncSocket>& /*sock*/) {}

    // The socket closed: no error after disconnect() and the disconnect-after
    // forms, else the reason. Made once per close of a started socket.
    virtual void socketDidDisconnect(const std::shared_ptr<GCDAsyncSocket>& /*sock*/,
                                     const std::optional<Error>& /*error*/) {}
};

} // namespace tarvo::net
