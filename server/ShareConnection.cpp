/*
 * Handles each request of the share server on top of HTTPConnection. Every path needs
 * authentication: isAuthenticated() checks the Authorization header's hash against the request's
 * URL text and the configured share credentials, and a failure gets an empty 401 reply.
 * httpResponseForMethod() finds the share with ShareRouting and maps the rest of the path into the
 * share's folder through pathInShare(). It answers with a directory listing or a file response,
 * trying OpenFileCache first. A request with no share, no mapped path or no valid file or folder
 * yields null.
 */
#include "server/ShareConnection.h"

#include <fmt/format.h>

#include "crypto/RequestSignature.h"
#include "http/DocumentRootPath.h"
#include "http/HTTPFileResponse.h"
#include "http/OpenFileCache.h"
#include "logging/DDLogMacros.h"
#include "server/DirListResponse.h"
#include "server/HTTPAuthenticationRequest.h"
#include "server/ShareRouting.h"

namespace tarvo {

namespace {

constexpr int kLogLevel = logging::LOG_LEVEL_WARN;

} // namespace

// Warnings of this class: "ShareConnection[<address>]: ...".
#define SHARE_CONNECTION_WARN(format, ...)                                                         \
    DDLogWarn(kLogLevel, "ShareConnection[{}]: " format,                                           \
              ::fmt::ptr(this) __VA_OPT__(, ) __VA_ARGS__)

ShareConnection::ShareConnection(ConstructionKey key, std::shared_ptr<net::GCDAsyncSocket> socket,
                                 std::shared_ptr<const HTTPConfig> config)
    : HTTPConnection(key, std::move(socket), std::move(config)) {
}

// The path is ignored, so authentication applies to every request the same way.
bool ShareConnection::isPasswordProtected(std::string_view /*path*/) {
    return true;
}

// Without configured credentials or a current request, the request counts as unauthenticated.
// Otherwise RequestSignature::matches receives the header's hash data, the URL text and the share
// credentials, and a missing URL text also fails.
bool ShareConnection::isAuthenticated() {
    const auto& shareCreds = config()->shareCreds();
    const HTTPMessage* message = request();
    if (!shareCreds || message == nullptr) {
        return false;
    }
    const HTTPAuthenticationRequest authorization(message->headerValue("Authorization"));
    // A header of another scheme, or a Hash header whose data is absent or empty, is refused
    // before any signature is computed.
    if (!authorization.isHash() || !authorization.hashData() || authorization.hashData()->empty()) {
        return false;
    }
    const auto uri = message->urlText();
    return uri && RequestSignature::matches(*authorization.hashData(), *uri, *shareCreds);
}

// requestURI() may be empty here; it is then logged as "(null)". The explicit zero Content-Length
// marks where the bodiless reply ends.
void ShareConnection::handleAuthenticationFailed() {
    SHARE_CONNECTION_WARN("Unauthorized access of {}", requestURI().value_or("(null)"));
    auto response = HTTPMessage::createResponse(401, "Token");
    response.setHeaderField("Content-Length", "0");
    // Like every error reply: 30 s to write it, then the keep-alive rules decide.
    writeErrorResponse(std::move(response), false);
}

// The method is ignored, so every method is routed the same way. The GET parameters are parsed up
// front, but only "after" is used, and only for listings.
std::shared_ptr<HTTPResponse> ShareConnection::httpResponseForMethod(std::string_view /*method*/,
                                                                     std::string_view path) {
    const auto params = parseGetParams();
    const auto share = ShareRouting::findShare(path, config()->sharesConfig().get());
    if (!share) {
        SHARE_CONNECTION_WARN("URI isn't in share {}", path);
        return nullptr;
    }
    // Example: for a share named "My Music", the path "/my%20music/a%20b.mp3" matches the prefix
    // "/My%20Music" without regard to case. prefixLength is 11, so "/a%20b.mp3" is resolved under
    // the share's Path.
    const auto filePath =
        pathInShare(path.substr(share->prefixLength), ShareRouting::shareRoot(*share->entry));
    // Both a share without a Path string and a remainder that pathInShare rejects end here, logged
    // with the same message.
    if (!filePath) {
        SHARE_CONNECTION_WARN("URI isn't in share {}", path);
        return nullptr;
    }

    // The response holds the connection only weakly, so a response that outlives the connection
    // does not keep it alive.
    const auto delegate = std::weak_ptr<HTTPResponseDelegate>(shared_from_this());
    // A regular file the cache knows needs no look at the file system.
    auto cached = OpenFileCache::shared().regularFile(*filePath);
    // A cache hit skips the directory test and goes straight to the file branch, which still
    // checks isValidFile.
    if (!cached && DirListResponse::isValidDirectory(*filePath)) {
        DirListResponse::StartAfter startAfter;
        if (params) {
            // The "after" query value, when present, sets where the listing starts. Without it,
            // startAfter stays default-constructed.
            if (const auto after = params->find("after"); after != params->end()) {
                startAfter = after->second;
            }
        }
        return DirListResponse::create(filePath, std::move(startAfter), delegate);
    }
    // A file uses the cached open file when there is one, else its path. A path that is neither a
    // valid folder nor a valid file is logged and gets null.
    if (DirListResponse::isValidFile(*filePath)) {
        return cached ? HTTPFileResponse::create(std::move(cached), delegate)
                      : HTTPFileResponse::create(filePath, delegate);
    }
    SHARE_CONNECTION_WARN("Invalid file {}", *filePath);
    return nullptr;
}

std::optional<std::string>
ShareConnection::pathInShare(std::string_view remainder,
                             const std::optional<std::string>& root) const {
    // A rest that is no URL at all (characters a URL cannot hold, escapes
    // that do not decode) names no path inside the share: it means the
    // share's folder itself.
    const auto decoded = DocumentRootPath::decodedPath(remainder);
    // The decoded string lives in `decoded` until the call returns, so the string_view passed to
    // filePathForDecodedPath stays valid.
    return filePathForDecodedPath(decoded ? std::string_view(*decoded) : "/", root, true);
}

} // namespace tarvo
