/*
 * Serves a file's bytes as an HTTP response, taking its attributes and descriptor from a
 * CachedFile. The path-based create asks OpenFileCache for a regular file first and otherwise
 * examines the symlink-resolved path. The file-based create builds the response and turns an
 * unreadable file into an aborted 403 with length 0. setOffset, readDataOfLength and fileSource
 * all go through openFileIfNeeded, which borrows the file's descriptor on first use, and reads use
 * pread at fileOffset_, so the descriptor's own position is never moved. abort() tells the
 * connection, if it still exists, and sets the flag that makes every later call return nothing.
 */
#include "http/HTTPFileResponse.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "http/HTTPDate.h"
#include "http/OpenFileCache.h"
#include "logging/DDLogMacros.h"

namespace tarvo {
namespace {

constexpr int kLogLevel = logging::LOG_LEVEL_WARN;
constexpr const char* kModule = "HTTPFileResponse";

// The path with every symbolic link resolved; the path as given when it
// cannot be resolved (its attributes then fail to load as well).
std::string resolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return path;
    }
    return resolved;
}

} // namespace

std::shared_ptr<HTTPFileResponse>
HTTPFileResponse::create(const std::optional<std::string>& filePath,
                         std::weak_ptr<HTTPResponseDelegate> connection) {
    if (!filePath) {
        DDLogWarn(kLogLevel, "{}: Init failed - Nil filePath", kModule);
        return nullptr;
    }
    // Regular files go through the shared cache so their descriptor serves later requests; only a
    // path the cache returns nothing for is examined here.
    if (auto cached = OpenFileCache::shared().regularFile(*filePath)) {
        return create(std::move(cached), std::move(connection));
    }
    // Directories, devices, and paths that do not resolve.
    const std::string resolved = resolvedPath(*filePath);
    auto file = CachedFile::examine(resolved);
    if (!file) {
        DDLogWarn(kLogLevel, "{}: Init failed - Unable to get file attributes. filePath: {}",
                  kModule, resolved);
        return nullptr;
    }
    return create(std::move(file), std::move(connection));
}

std::shared_ptr<HTTPFileResponse>
HTTPFileResponse::create(std::shared_ptr<CachedFile> file,
                         std::weak_ptr<HTTPResponseDelegate> connection) {
    if (!file) {
        return nullptr;
    }
    // The constructor is protected, so std::make_shared cannot reach it; the object is made with
    // new and adopted at once.
    std::shared_ptr<HTTPFileResponse> response(
        new HTTPFileResponse(std::move(file), std::move(connection)));
    // The length is copied so a refused file can report 0 below without touching the shared file.
    response->fileLength_ = response->file_->length();
    // The effective ids decide, as they do for the open that follows.
    if (!response->file_->isReadable()) {
        DDLogWarn(kLogLevel, "{}: Init failed - Access denied. filePath: {}", kModule,
                  response->file_->path());
        // The flag is set directly rather than through abort(), so the connection gets no
        // responseDidAbort call during creation; every later open, read or file source is refused.
        response->aborted_ = true;
        response->status_ = 403;
        response->fileLength_ = 0;
    }
    return response;
}

HTTPFileResponse::HTTPFileResponse(std::shared_ptr<CachedFile> file,
                                   std::weak_ptr<HTTPResponseDelegate> connection)
    : connection_(std::move(connection)), file_(std::move(file)) {
}

// The descriptor belongs to the file, so nothing is closed here.
HTTPFileResponse::~HTTPFileResponse() = default;

bool HTTPFileResponse::openFileIfNeeded() {
    if (aborted_) {
        return false;
    }
    if (fileFD_ >= 0) {
        return true;
    }
    fileFD_ = file_->descriptor();
    if (fileFD_ < 0) {
        DDLogError(kLogLevel, "{}[{}]: Unable to open file. filePath: {}", kModule, fmt::ptr(this),
                   file_->path());
        abort();
        return false;
    }
    return true;
}

void HTTPFileResponse::setOffset(std::uint64_t offset) {
    if (!openFileIfNeeded()) {
        return;
    }
    fileOffset_ = offset;
    // Reads are positioned, and the descriptor is shared: nothing is moved,
    // only an offset that no read could use is refused.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        DDLogError(kLogLevel, "{}[{}]: lseek failed - errno({}) filePath({})", kModule,
                   fmt::ptr(this), EINVAL, file_->path());
        abort();
    }
}

net::SocketData HTTPFileResponse::readDataOfLength(std::size_t length) {
    if (!openFileIfNeeded()) {
        return {};
    }
    // Example: length 1000, offset 900, request 4096 give remaining 100 and wanted 100; an offset
    // past the length gives 0 rather than wrapping.
    const std::uint64_t remaining = fileLength_ > fileOffset_ ? fileLength_ - fileOffset_ : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, remaining));
    // Nothing is left to hand out: that is no read error.
    if (wanted == 0) {
        return {};
    }
    std::uint8_t* bytes = buffer_.prepare(wanted);
    if (bytes == nullptr) {
        DDLogError(kLogLevel, "{}[{}]: Unable to allocate buffer", kModule, fmt::ptr(this));
        abort();
        return {};
    }
    ssize_t result;
    // A read interrupted by a signal is retried.
    do {
        result = pread(fileFD_, bytes, wanted, static_cast<off_t>(fileOffset_));
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        DDLogError(kLogLevel, "{}: Error({}) reading file({})", kModule, errno, file_->path());
        abort();
        return {};
    }
    // Zero bytes while the recorded length says more remain means the file is now shorter than
    // when it was examined.
    if (result == 0) {
        DDLogError(kLogLevel, "{}: Read EOF on file({})", kModule, file_->path());
        abort();
        return {};
    }
    // A short read advances the offset only by what arrived; the next call continues from there.
    fileOffset_ += static_cast<std::uint64_t>(result);
    return buffer_.commit(static_cast<std::size_t>(result));
}

std::optional<HTTPResponse::FileSource> HTTPFileResponse::fileSource() {
    if (!openFileIfNeeded()) {
        return std::nullopt;
    }
    // The shared file travels with the descriptor it owns, so that owner stays alive as long as
    // the source is held.
    return FileSource{file_, fileFD_};
}

HTTPHeaderMap HTTPFileResponse::httpHeaders() const {
    return {{"Last-Modified", HTTPDate::stringFromTime(file_->lastModified())}};
}

void HTTPFileResponse::abort() {
    // The connection is held weakly; when it is gone only the flag is set.
    if (auto connection = connection_.lock()) {
        connection->responseDidAbort(*this);
    }
    aborted_ = true;
}

std::string HTTPFileResponse::dateAsString(std::chrono::system_clock::time_point time) {
    return HTTPDate::stringFromTime(time);
}

} // namespace tarvo
