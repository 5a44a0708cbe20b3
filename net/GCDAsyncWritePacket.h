#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/SocketData.h"

namespace tarvo::net {

// One queued write: the caller's bytes (shared, not copied), or a run of an
// open file sent straight from it, and how many of them are out.
struct GCDAsyncWritePacket {
    SocketData buffer;
    std::size_t bytesDone = 0;
    long tag = 0;
    double timeout = -1;
    // A file write: `fileLength` bytes of `fileFD` from `fileOffset`;
    // `fileOwner` keeps the descriptor open until the write is done.
    std::shared_ptr<const void> fileOwner;
    int fileFD = -1;
    std::uint64_t fileOffset = 0;
    std::size_t fileLength = 0;

    bool isFile() const { return fileFD >= 0; }
    std::size_t length() const { return isFile() ? fileLength : buffer.size(); }
};

} // namespace tarvo::net
