// The services a connection offers its subclasses, and this class's own
// answers to the hooks that subclasses override.

#include <sys/stat.h>

#include "http/DocumentRootPath.h"
#include "http/HTTPConnection.h"
#include "http/HTTPConnectionLog.h"
#include "http/HTTPDate.h"
#include "http/HTTPFileResponse.h"

namespace tarvo {

namespace {

// Missing covers any stat failure, not only a path that does not exist.
enum class FileKind { Missing, Directory, Other };

FileKind fileKind(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a directory.
    if (::stat(path.c_str(), &info) != 0) {
        return FileKind::Missing;
    }
    return S_ISDIR(info.st_mode) ? FileKind::Directory : FileKind::Other;
}

} // namespace

// By default only GET and HEAD are served, whatever the path.
bool HTTPConnection::supportsMethod(std::string_view method, std::string_view /*path*/) {
    return method == "GET" || method == "HEAD";
}

// These methods make didReadCompleteHead check the body framing and then reply 405.
bool HTTPConnection::expectsRequestBodyFromMethod(std::string_view method,
                                                  std::string_view /*path*/) {
    return method == "POST" || method == "PUT";
}

bool HTTPConnection::isPasswordProtected(std::string_view /*path*/) {
    return false;
}

// Only consulted when isPasswordProtected is true, which by default it never is.
bool HTTPConnection::isAuthenticated() {
    return false;
}

// The method is ignored, because only methods accepted by supportsMethod reach this point. The
// connection is passed as a weak pointer, so the response does not own it.
std::shared_ptr<HTTPResponse> HTTPConnection::httpResponseForMethod(std::string_view /*method*/,
                                                                    std::string_view path) {
    // With directories not allowed the mapping never names a directory, and
    // a path that does not exist gives no file response.
    const auto filePath = filePathForURI(path);
    if (!filePath) {
        return nullptr;
    }
    return HTTPFileResponse::create(*filePath,
                                    std::weak_ptr<HTTPResponseDelegate>(shared_from_this()));
}

std::optional<std::string> HTTPConnection::requestURI() const {
    if (!request_) {
        return std::nullopt;
    }
    const auto text = request_->urlText();
    if (!text) {
        return std::nullopt;
    }
    return std::string(*text);
}

// Empty before the head is complete, and when the URL has no query part.
std::optional<QueryParameterMap> HTTPConnection::parseGetParams() const {
    if (!request_ || !request_->isHeaderComplete()) {
        return std::nullopt;
    }
    const auto text = request_->urlText();
    if (!text) {
        return std::nullopt;
    }
    const auto query = RequestTarget::queryOf(*text);
    if (!query) {
        return std::nullopt;
    }
    return parseParams(*query);
}

QueryParameterMap HTTPConnection::parseParams(std::string_view query) {
    return QueryParameters::parse(query);
}

// Uses the configured document root and never allows a directory.
std::optional<std::string> HTTPConnection::filePathForURI(std::string_view path) const {
    return filePathForURI(path, config_->documentRoot(), false);
}

std::optional<std::string>
HTTPConnection::filePathForURI(std::string_view path,
                               const std::optional<std::string>& documentRoot,
                               bool allowDirectory) const {
    return filePathForResolved(DocumentRootPath::resolve(path, documentRoot), allowDirectory);
}

std::optional<std::string>
HTTPConnection::filePathForDecodedPath(std::string_view decodedPath,
                                       const std::optional<std::string>& documentRoot,
                                       bool allowDirectory) const {
    return filePathForResolved(DocumentRootPath::resolveDecoded(decodedPath, documentRoot),
                               allowDirectory);
}

// A failure is logged, except an invalid URI, and gives no path. A directory is replaced by its
// first index file that exists and is not a directory, so "/srv/docs" may become
// "/srv/docs/index.html".
std::optional<std::string> HTTPConnection::filePathForResolved(
    const std::variant<std::string, DocumentRootPath::Failure>& resolved,
    bool allowDirectory) const {
    if (const auto* failure = std::get_if<DocumentRootPath::Failure>(&resolved)) {
        switch (*failure) {
        case DocumentRootPath::Failure::NoRoot:
            HTTP_CONNECTION_WARN(*this, "No configured document root");
            break;
        case DocumentRootPath::Failure::InvalidRoot:
            HTTP_CONNECTION_WARN(*this, "Document root is invalid file path");
            break;
        case DocumentRootPath::Failure::OutsideRoot:
            HTTP_CONNECTION_WARN(*this, "Request for file outside document root");
            break;
        case DocumentRootPath::Failure::InvalidURI:
            break;
        }
        return std::nullopt;
    }
    const std::string& fullPath = std::get<std::string>(resolved);
    // A missing path is returned as well, since only a directory is treated differently.
    if (allowDirectory || fileKind(fullPath) != FileKind::Directory) {
        return fullPath;
    }
    const std::string folder = fullPath.back() == '/' ? fullPath : fullPath + "/";
    for (const std::string& name : directoryIndexFileNames()) {
        std::string candidate = folder + name;
        if (fileKind(candidate) == FileKind::Other) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The order matters: index.html is tried before index.htm.
std::vector<std::string> HTTPConnection::directoryIndexFileNames() const {
    return {"index.html", "index.htm"};
}

std::string HTTPConnection::dateAsString(std::chrono::system_clock::time_point time) {
    return HTTPDate::stringFromTime(time);
}

} // namespace tarvo
