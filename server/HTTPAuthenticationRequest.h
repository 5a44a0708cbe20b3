#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

// The parsed value of a request's "Authorization" header. Only the Hash
// scheme is used by the library server; the Basic and Digest fields are
// filled as well, for completeness, and never consulted.
class HTTPAuthenticationRequest {
public:
    // `authorization` is the header's value, or nullopt when the request has none.
    explicit HTTPAuthenticationRequest(std::optional<std::string_view> authorization);

    bool isBasic() const { return isBasic_; }
    bool isDigest() const { return isDigest_; }
    bool isHash() const { return isHash_; }

    const std::optional<std::string>& base64Credentials() const { return base64Credentials_; }
    const std::optional<std::string>& username() const { return username_; }
    const std::optional<std::string>& realm() const { return realm_; }
    const std::optional<std::string>& nonce() const { return nonce_; }
    const std::optional<std::string>& uri() const { return uri_; }
    const std::optional<std::string>& qop() const { return qop_; }
    const std::optional<std::string>& nc() const { return nc_; }
    const std::optional<std::string>& cnonce() const { return cnonce_; }
    const std::optional<std::string>& response() const { return response_; }
    const std::optional<std::string>& hashData() const { return hashData_; }

    // The text between `name="` and the next double quote, anywhere in `value`.
    static std::optional<std::string> quotedSubHeaderFieldValue(std::string_view name,
                                                                std::string_view value);
    // The text from `name=` to the next comma, or to the end when no space follows.
    static std::optional<std::string> nonquotedSubHeaderFieldValue(std::string_view name,
                                                                   std::string_view value);

private:
    bool isBasic_ = false;
    bool isDigest_ = false;
    bool isHash_ = false;
    std::optional<std::string> base64Credentials_;
    std::optional<std::string> username_;
    std::optional<std::string> realm_;
    std::optional<std::string> nonce_;
    std::optional<std::string> uri_;
    std::optional<std::string> qop_;
    std::optional<std::string> nc_;
    std::optional<std::string> cnonce_;
    std::optional<std::string> response_;
    std::optional<std::string> hashData_;
};

} // namespace tarvo
