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
    std::shared_ptr<HTTPFileResponse> response(
        new HTTPFileResponse(resolvedPath(*filePath), std::move(connection)));

    struct stat attributes {};
    if (stat(response->filePath_.c_str(), &attributes) != 0) {
        DDLogWarn(kLogLevel, "{}: Init failed - Unable to get file attributes. filePath: {}",
                  kModule, response->filePath_);
        return nullptr;
    }
    response->fileLength_ =
        S_ISREG(attributes.st_mode) ? static_cast<std::uint64_t>(attributes.st_size) : 0;
    response->fileLastMod_ =
        std::chrono::sys_seconds(std::chrono::seconds(attributes.st_mtim.tv_sec));

    // The effective ids decide, as they do for the open that follows.
    if (faccessat(AT_FDCWD, response->filePath_.c_str(), R_OK, AT_EACCESS) != 0) {
        DDLogWarn(kLogLevel, "{}: Init failed - Access denied. filePath: {}", kModule,
                  response->filePath_);
        response->aborted_ = true;
        response->status_ = 403;
        response->fileLength_ = 0;
    }
    return response;
}

HTTPFileResponse::HTTPFileResponse(std::string filePath,
                                   std::weak_ptr<HTTPResponseDelegate> connection)
    : connection_(std::move(connection)), filePath_(std::move(filePath)) {
}

HTTPFileResponse::~HTTPFileResponse() {
    if (fileFD_ >= 0) {
        close(fileFD_);
    }
}

bool HTTPFileResponse::openFileIfNeeded() {
    if (aborted_) {
        return false;
    }
    if (fileFD_ >= 0) {
        return true;
    }
    // Non-blocking, so that a path that turned into a pipe cannot stall the
    // connection's queue; regular files ignore the flag.
    fileFD_ = open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fileFD_ < 0) {
        DDLogError(kLogLevel, "{}[{}]: Unable to open file. filePath: {}", kModule, fmt::ptr(this),
                   filePath_);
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
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        lseek(fileFD_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        const int error =
            offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ? EINVAL : errno;
        DDLogError(kLogLevel, "{}[{}]: lseek failed - errno({}) filePath({})", kModule,
                   fmt::ptr(this), error, filePath_);
        abort();
    }
}

net::SocketData HTTPFileResponse::readDataOfLength(std::size_t length) {
    if (!openFileIfNeeded()) {
        return {};
    }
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
    do {
        result = pread(fileFD_, bytes, wanted, static_cast<off_t>(fileOffset_));
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        DDLogError(kLogLevel, "{}: Error({}) reading file({})", kModule, errno, filePath_);
        abort();
        return {};
    }
    if (result == 0) {
        DDLogError(kLogLevel, "{}: Read EOF on file({})", kModule, filePath_);
        abort();
        return {};
    }
    fileOffset_ += static_cast<std::uint64_t>(result);
    return buffer_.commit(static_cast<std::size_t>(result));
}

HTTPHeaderMap HTTPFileResponse::httpHeaders() const {
    return {
        {"Last-Modified", fileLastMod_ ? HTTPDate::stringFromTime(*fileLastMod_) : std::string()}};
}

void HTTPFileResponse::abort() {
    if (auto connection = connection_.lock()) {
        connection->responseDidAbort(*this);
    }
    aborted_ = true;
}

std::string HTTPFileResponse::dateAsString(std::chrono::system_clock::time_point time) {
    return HTTPDate::stringFromTime(time);
}

} // namespace tarvo
