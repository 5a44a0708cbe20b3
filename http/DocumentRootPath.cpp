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

} // namespace

std::optional<std::string> DocumentRootPath::decodedPath(std::string_view uri) {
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
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += '/';
        }
        out += parts[i];
    }
    return out.empty() ? std::string(".") : out;
}

std::variant<std::string, DocumentRootPath::Failure>
DocumentRootPath::resolve(std::string_view uri, const std::optional<std::string>& root) {
    if (!root) {
        return Failure::NoRoot;
    }
    if (root->empty() || root->front() != '/' || root->find('\0') != std::string::npos) {
        return Failure::InvalidRoot;
    }
    const auto relative = decodedPath(uri);
    if (!relative || relative->find('\0') != std::string::npos) {
        return Failure::InvalidURI;
    }
    std::string full = standardize(*root + "/" + *relative);
    if (*relative == "/" && full.back() != '/') {
        full += '/';
    }
    std::string prefix = *root;
    if (prefix.back() != '/') {
        prefix += '/';
    }
    if (full.compare(0, prefix.size(), prefix) != 0) {
        return Failure::OutsideRoot;
    }
    return full;
}

} // namespace tarvo
