#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// The credentials record kept in the daemon's "serverInfo" file and in the
// share login cache: the dictionary {"rev" = 1, "name", "pass"} as
// strings-file text, padded, encrypted with the system key and written as
// lower-case hexadecimal text.
class CredentialsRecord {
public:
    static std::string encode(std::string_view name, std::string_view pass);
};

} // namespace tarvo
