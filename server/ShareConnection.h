#pragma once

#include <memory>
#include <string_view>

#include "http/HTTPConnection.h"

namespace tarvo {

// The library server's connection: every request must carry the signature
// of its URI and the share credentials ("Authorization: Hash <digits>");
// an authenticated request is routed to a share by its first path segment
// and answered with a listing of a folder or the contents of a media file.
// Everything else is answered 401 or 404.
class ShareConnection : public HTTPConnection {
public:
    ShareConnection(ConstructionKey key, std::shared_ptr<net::GCDAsyncSocket> socket,
                    std::shared_ptr<const HTTPConfig> config);

protected:
    // True: every request is checked.
    bool isPasswordProtected(std::string_view path) override;
    // True when the request's Hash credential is the signature of its URI,
    // exactly as sent, and of the credentials this connection was given.
    bool isAuthenticated() override;
    // 401 "Token" with an empty body; the connection stays open by the
    // ordinary keep-alive rules.
    void handleAuthenticationFailed() override;
    // A listing for a folder of a share, a file response for an accepted
    // media name inside a share, else null (404).
    std::shared_ptr<HTTPResponse> httpResponseForMethod(std::string_view method,
                                                        std::string_view path) override;

private:
    // The path inside the share for the rest of the URI after the share's
    // prefix, or null when it leaves the share or the share has no folder.
    std::optional<std::string> pathInShare(std::string_view remainder,
                                           const std::optional<std::string>& root) const;
};

} // namespace tarvo
