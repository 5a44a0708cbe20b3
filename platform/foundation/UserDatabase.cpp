/*
 * Reads passwd- and group-format files under the system root line by line. Each line is split on
 * ':' and its fields go to a visitor, and the scan stops at the visitor's first match. findUser
 * builds a UserRecord from the first well-formed passwd line that satisfies its predicate.
 * groupNamed answers the gid of the first group line with the given name.
 */
#include "platform/foundation/UserDatabase.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/foundation/SystemRoot.h"

namespace tarvo {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        // The last field runs to the end of the line: colon is npos and substr clamps the length.
        // Example: "root:x:0:0:root:/root:/bin/bash" gives seven fields, and "a::b" gives "a", ""
        // and "b".
        std::size_t colon = line.find(':', start);
        result.push_back(line.substr(start, colon - start));
        if (colon == std::string_view::npos) {
            return result;
        }
        start = colon + 1;
    }
}

template <typename Number> std::optional<Number> number(std::string_view text) {
    Number value{};
    auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12x", "" and values out of range for Number all give
    // nothing.
    if (error != std::errc() || rest != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Calls `visit` with the fields of each line of `file` until it answers true.
void scan(std::string_view file,
          const std::function<bool(const std::vector<std::string_view>&)>& visit) {
    // A missing file yields no lines, so the lookup answers nothing.
    std::ifstream in(SystemRoot::resolve(file));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (visit(fields(line))) {
            return;
        }
    }
}

std::optional<UserRecord> findUser(const std::function<bool(const UserRecord&)>& matches) {
    std::optional<UserRecord> found;
    scan("/etc/passwd", [&](const std::vector<std::string_view>& f) {
        // Lines with fewer than seven fields, or with a uid or gid that is not a number, are
        // skipped rather than matched.
        if (f.size() < 7) {
            return false;
        }
        auto uid = number<uid_t>(f[2]);
        auto gid = number<gid_t>(f[3]);
        if (!uid || !gid) {
            return false;
        }
        UserRecord record{std::string(f[0]), *uid, *gid, std::string(f[5]), std::string(f[6])};
        if (matches(record)) {
            found = std::move(record);
            return true;
        }
        return false;
    });
    return found;
}

} // namespace

std::optional<UserRecord> UserDatabase::userNamed(std::string_view name) {
    return findUser([name](const UserRecord& record) { return record.name == name; });
}

std::optional<UserRecord> UserDatabase::userWithId(uid_t uid) {
    return findUser([uid](const UserRecord& record) { return record.uid == uid; });
}

std::optional<gid_t> UserDatabase::groupNamed(std::string_view name) {
    std::optional<gid_t> found;
    scan("/etc/group", [&](const std::vector<std::string_view>& f) {
        if (f.size() >= 3 && f[0] == name) {
            // A matching name whose gid is not a number still ends the scan, and the lookup
            // answers nothing.
            found = number<gid_t>(f[2]);
            return true;
        }
        return false;
    });
    return found;
}

} // namespace tarvo
