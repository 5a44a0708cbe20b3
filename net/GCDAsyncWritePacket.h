#pragma once

#include <cstddef>

#include "net/SocketData.h"

namespace tarvo::net {

// One queued write: the caller's bytes (shared, not copied) and how many of
// them are out.
struct GCDAsyncWritePacket {
    SocketData buffer;
    std::size_t bytesDone = 0;
    long tag = 0;
    double timeout = -1;
};

} // namespace tarvo::net
