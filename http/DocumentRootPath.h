#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarvo {

// Where a request URI lands under a document root: the pure part of a
// connection's mapping from URIs to files, without any file-system access.
class DocumentRootPath {
public:
    enum class Failure {
        NoRoot,      // no document root is configured
        InvalidRoot, // the root is not an absolute file path
        InvalidURI,  // the URI does not parse, or its path does not decode
        OutsideRoot, // the path climbs out of the root
    };

    // Takes the URI's path (query and fragment dropped, percent escapes
    // decoded; empty becomes "/"), appends it to the root, removes "." and
    // ".." lexically, and checks that the result stays inside the root. A
    // URI path of "/" gives the root with a trailing "/".
    static std::variant<std::string, Failure> resolve(std::string_view uri,
                                                      const std::optional<std::string>& root);

    // As resolve(), for a path already decoded by decodedPath(), so that a
    // caller that needed the decoded path anyway parses the URI only once.
    static std::variant<std::string, Failure>
    resolveDecoded(std::string_view decodedPath, const std::optional<std::string>& root);

    // The decoded path of a URI reference, "/" when it has none; nullopt
    // when the URI does not parse or decodes to something that is not UTF-8.
    static std::optional<std::string> decodedPath(std::string_view uri);

    // `path` with empty, "." and ".." components removed, as far as an
    // absolute path allows; no trailing "/" except for the root itself.
    static std::string standardize(std::string_view path);
};

} // namespace tarvo
