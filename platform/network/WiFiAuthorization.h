#pragma once

#include <cstdint>
#include <string>

namespace tarvo::network {

// The right a change of the remembered Wi-Fi networks is made with. On Linux
// the Wi-Fi service checks the caller itself (the tool runs as root), so the
// object only records what was asked for; a refusal shows up when a change
// is committed.
struct WiFiAuthorization {
    std::string right;
    std::uint32_t flags = 0;
};

} // namespace tarvo::network
