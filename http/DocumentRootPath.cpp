#include "http/DocumentRootPath.h"

#include <vector>

#include <uriparser/Uri.h>

#include "http/QueryParameters.h"

namespace tarvo {

namespace {

std::string_view rangeText(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) {
        return {};
    }
    return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

// Owns a parsed URI so that every return path frees it.
class ParsedUri {
public:
    explicit ParsedUri(std::string_view text) : text_(text) {
        const char* error = nullptr;
        ok_ = uriParseSingleUriExA(&uri_, text_.data(), text_.data() + text_.size(), &error) ==
              URI_SUCCESS;
    }
    ~ParsedUri() {
        if (ok_) {
            uriFreeUriMembersA(&uri_);
        }
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;

    bool ok() const { return ok_; }
    const UriUriA& uri() const { return uri_; }

private:
    std::string text_;
    UriUriA uri_{};
    bool ok_ = false;
};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A path character of a URI: unreserved, a sub-delimiter, ":", "@" or "/".
bool isPlainPathCharacter(char c) {
    static constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@/";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kMarks.find(c) != std::string_view::npos;
}

// True for the common request target that is nothing but an absolute path:
// a leading "/" (not "//", which would start an authority), then only path
// characters and well-formed escapes, no query and no fragment. Such a
// target is its own path, so it needs no general parse.
bool isPlainAbsolutePath(std::string_view uri) {
    if (uri.empty() || uri.front() != '/' || (uri.size() > 1 && uri[1] == '/')) {
        return false;
    }
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%') {
            if (i + 2 >= uri.size() || !isHexDigit(uri[i + 1]) || !isHexDigit(uri[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isPlainPathCharacter(uri[i])) {
            return false;
        }
    }
    return true;
}

std::optional<DocumentRootPath::Failure> rootFailure(const std::optional<std::string>& root) {
    if (!root) {
        return DocumentRootPath::Failure::NoRoot;
    }
    if (root->empty() || root->front() != '/' || root->find('\0') != std::string::npos) {
        return DocumentRootPath::Failure::InvalidRoot;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> DocumentRootPath::decodedPath(std::string_view uri) {
    if (isPlainAbsolutePath(uri)) {
        return QueryParameters::decodePercentEscapes(uri);
    }
    ParsedUri parsed(uri);
    if (!parsed.ok()) {
        return std::nullopt;
    }
    const UriUriA& u = parsed.uri();
    const bool hasAuthority = u.hostText.first != nullptr;
    std::string path = (u.absolutePath != URI_FALSE || hasAuthority) ? "/" : "";
    for (const UriPathSegmentA* s = u.pathHead; s != nullptr; s = s->next) {
        path += rangeText(s->text);
        if (s->next != nullptr) {
            path += '/';
        }
    }
    if (path.empty()) {
        return std::string("/");
    }
    return QueryParameters::decodePercentEscapes(path);
}

std::string DocumentRootPath::standardize(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    // The parts kept so far, joined by "/" behind the leading "/" of an
    // absolute path; a relative path keeps the ".." that climb above it,
    // always in front.
    const std::size_t base = absolute ? 1 : 0;
    std::string out(base, '/');
    out.reserve(path.size() + 1);
    std::size_t kept = 0;
    std::size_t climbs = 0;
    const auto append = [&](std::string_view part) {
        if (out.size() > base) {
            out += '/';
        }
        out += part;
        ++kept;
    };
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part == "..") {
            if (kept > climbs) {
                const std::size_t last = out.rfind('/');
                out.resize(last == std::string::npos || last < base ? base : last);
                --kept;
            } else if (!absolute) {
                append(part);
                ++climbs;
            }
        } else if (!part.empty() && part != ".") {
            append(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    if (out.empty()) {
        return ".";
    }
    return out;
}

std::variant<std::string, DocumentRootPath::Failure>
DocumentRootPath::resolve(std::string_view uri, const std::optional<std::string>& root) {
    if (const auto failure = rootFailure(root)) {
        return *failure;
    }
    const auto relative = decodedPath(uri);
    if (!relative) {
        return Failure::InvalidURI;
    }
    return resolveDecoded(*relative, root);
}

std::variant<std::string, DocumentRootPath::Failure>
DocumentRootPath::resolveDecoded(std::string_view relative,
                                 const std::optional<std::string>& root) {
    if (const auto failure = rootFailure(root)) {
        return *failure;
    }
    if (relative.find('\0') != std::string_view::npos) {
        return Failure::InvalidURI;
    }
    std::string joined;
    joined.reserve(root->size() + 1 + relative.size());
    joined.append(*root).append("/").append(relative);
    std::string full = standardize(joined);
    if (relative == "/" && full.back() != '/') {
        full += '/';
    }
    // Inside the root: the root's own path, then a "/" (its own or the next).
    const std::string_view rootPath = *root;
    const bool inside =
        full.starts_with(rootPath) &&
        (rootPath.back() == '/' || (full.size() > rootPath.size() && full[rootPath.size()] == '/'));
    if (!inside) {
        return Failure::OutsideRoot;
    }
    return full;
}

} // namespace tarvo
