/*
 * Finds the machine's primary IPv4 address in two steps. primaryIPv4Address reads the kernel route
 * table as text. interfaceIn picks the interface of the best default route from that text, and
 * firstIPv4Address looks up that interface's address through getifaddrs. interfaceIn only parses a
 * string, so any table in the same format can be fed to it.
 */
#include "platform/network/DefaultRoute.h"

#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <limits>
#include <netinet/in.h>
#include <sstream>

namespace tarvo::network {

namespace {

constexpr unsigned kRouteUp = 0x1; // RTF_UP

} // namespace

std::optional<std::string> DefaultRoute::interfaceIn(std::string_view routeTable) {
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    // The first line names the columns and is not a route.
    std::getline(lines, line); // the header
    std::optional<std::string> best;
    // The strict comparison below keeps the first of several routes with the same metric.
    long bestMetric = std::numeric_limits<long>::max();
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        // The fields are read in the kernel's column order, and any trailing columns such as MTU
        // are ignored. A line with fewer than eight fields is skipped.
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >>
              mask)) {
            continue;
        }
        try {
            // Destination, mask and flags are hexadecimal. For example, destination 00000000, mask
            // 00000000 and flags 0003 is a default route that is up.
            if (std::stoul(destination, nullptr, 16) != 0 || std::stoul(mask, nullptr, 16) != 0 ||
                (std::stoul(flags, nullptr, 16) & kRouteUp) == 0) {
                continue;
            }
            // Unlike the other fields, the metric is decimal.
            long value = std::stol(metric);
            if (value < bestMetric) {
                bestMetric = value;
                best = name;
            }
        } catch (...) {
            // std::stoul and std::stol throw when a field is not a number or is out of range.
            continue; // a line that is not a route
        }
    }
    return best;
}

std::optional<std::string> DefaultRoute::firstIPv4Address(const std::string& interfaceName) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    // The loop stops at the first match because of !found.
    for (ifaddrs* item = list; item != nullptr && !found; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET ||
            interfaceName != item->ifa_name) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
            found = text;
        }
    }
    // The list is freed only after the text has been copied into a std::string.
    freeifaddrs(list);
    return found;
}

std::optional<std::string> DefaultRoute::primaryIPv4Address() {
    // The kernel's own table, not a file of the system root.
    std::ifstream file("/proc/net/route");
    std::ostringstream table;
    // A file that cannot be read leaves the table empty, and interfaceIn then finds nothing.
    table << file.rdbuf();
    auto name = interfaceIn(table.str());
    return name ? firstIPv4Address(*name) : std::nullopt;
}

} // namespace tarvo::network
