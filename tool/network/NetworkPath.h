#pragma once

#include <string>
#include <string_view>

namespace tarvo::tool {

class TMNetworkUtil;

// Network paths ("//host/share/...", or with backslashes) and whether they
// name this machine.
namespace networkPath {

// The text after a leading "//" up to the next "/", every "\" read as "/";
// "???" when the path does not start with "//" or no host follows.
std::string hostFromNetworkPath(std::string_view path);

// The host is this machine's IPv4 address (dotted), or, ignoring case, its
// NetBIOS name, host name or local host name (asked in that order).
bool networkPathRefersToLocalHost(std::string_view path, TMNetworkUtil& names);

// The host is the NetBIOS name this machine had when it was remembered
// (exactly), and the machine has been renamed since.
bool networkPathRefersToBadLocalHost(std::string_view path, TMNetworkUtil& names);

} // namespace networkPath

} // namespace tarvo::tool
