/*
 * Takes the host out of a network path and compares it with the machine's names, which come from
 * TMNetworkUtil. The local check compares the address only when the host is a dotted IPv4 address;
 * the names are compared ignoring case. The "bad local host" check compares exactly with the
 * remembered NetBIOS name, and only once that name differs from the current one.
 */
#include "tool/network/NetworkPath.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

#include "tool/network/TMNetworkUtil.h"

namespace tarvo::tool::networkPath {

namespace {

// The sizes are compared first so that std::equal never reads past the end of `b`; each byte goes
// through unsigned char so that tolower gets a valid argument.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool isDottedIPv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

} // namespace

std::string hostFromNetworkPath(std::string_view path) {
    std::string slashed(path);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (slashed.rfind("//", 0) != 0) {
        return "???";
    }
    // When no "/" follows, find gives npos and the length wraps to a huge value, so substr takes
    // the rest: "//srv" gives "srv", and "//srv/share" gives "srv" (find 5, length 3).
    std::string host = slashed.substr(2, slashed.find('/', 2) - 2);
    return host.empty() ? "???" : host;
}

bool networkPathRefersToLocalHost(std::string_view path, TMNetworkUtil& names) {
    const std::string host = hostFromNetworkPath(path);
    // The address is compared only for dotted hosts, so a host name is never compared with the IP
    // text.
    if (isDottedIPv4(host)) {
        if (names.currentIPAddress() == host) {
            return true;
        }
    }
    if (auto name = names.currentNetBiosName(); name && equalIgnoringCase(host, *name)) {
        return true;
    }
    if (equalIgnoringCase(host, names.currentHostname())) {
        return true;
    }
    auto local = names.currentLocalHostName();
    return local && equalIgnoringCase(host, *local);
}

bool networkPathRefersToBadLocalHost(std::string_view path, TMNetworkUtil& names) {
    // When the machine has not been renamed, no path counts as bad.
    if (names.rememberedNetBiosNameIsSameAsCurrent()) {
        return false;
    }
    auto remembered = names.rememberedNetBiosName();
    // Unlike the local check, this comparison is case-sensitive.
    return remembered && *remembered == hostFromNetworkPath(path);
}

} // namespace tarvo::tool::networkPath
