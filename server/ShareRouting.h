#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PlistValue.h"

namespace tarvo {

// How a request URI finds its share: by its first path segment, which is
// the share's name percent-encoded as a URL path, compared without regard to
// letter case. Pure functions over the shares list; no file-system access.
class ShareRouting {
public:
    ShareRouting() = delete;

    struct Match {
        // The share's name as the shares list holds it.
        std::string name;
        // The share's entry in the shares list.
        const PlistValue* entry = nullptr;
        // How many characters of the URI the share's prefix takes.
        std::size_t prefixLength = 0;
    };

    // `name` with every byte outside the URL-path character set (letters,
    // digits and - . _ ~ ! $ & ' ( ) * + , / : = @) written as "%XX" with
    // upper-case digits.
    static std::string percentEncodedPath(std::string_view name);

    // True when `uri` begins with `prefix`, letter case aside, and the prefix
    // ends the URI or is followed by "/" or "?".
    static bool matchesPrefix(std::string_view uri, std::string_view prefix);

    // The first share, in the shares list's order, whose prefix ("/" and the
    // encoded name) `uri` matches; null when none does or the list is not a
    // dictionary. Entries that are not dictionaries take no part.
    static std::optional<Match> findShare(std::string_view uri, const PlistValue* sharesConfig);

    // The share's folder: its "Path" with a leading "~" expanded to the home
    // folder of the account the daemon runs as; null without a "Path" string.
    static std::optional<std::string> shareRoot(const PlistValue& entry);
};

} // namespace tarvo
