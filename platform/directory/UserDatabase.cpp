/*
 * Parses passwd, group, shadow and login.defs text without touching files. The first three share a
 * line filter and a colon splitter that keeps empty fields. Each parser silently drops lines that
 * fail its field-count or id checks instead of failing.
 */
#include "platform/directory/UserDatabase.h"

#include <charconv>

namespace tarvo::directory {

namespace {

// Keeps empty parts: "a::b" gives "a", "", "b", a trailing separator gives a final empty part, and
// empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::vector<std::string_view> entryLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::string_view line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // After any trailing CR is removed, drops blank lines and lines starting with '#', '+' or
        // '-'.
        if (!line.empty() && line.front() != '#' && line.front() != '+' && line.front() != '-') {
            lines.push_back(line);
        }
    }
    return lines;
}

template <typename T> std::optional<T> number(std::string_view text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Accepts only a whole base-10 number. Empty text, trailing characters, out-of-range values
    // and, for unsigned ids, a leading '-' all give nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::vector<PasswdEntry> UserDatabase::parsePasswd(std::string_view text) {
    std::vector<PasswdEntry> entries;
    for (std::string_view line : entryLines(text)) {
        auto fields = split(line, ':');
        // Exactly seven fields and a non-empty name are required.
        if (fields.size() != 7 || fields[0].empty()) {
            continue;
        }
        auto uid = number<uid_t>(fields[2]);
        auto gid = number<gid_t>(fields[3]);
        if (!uid || !gid) {
            continue;
        }
        entries.push_back({std::string(fields[0]), std::string(fields[1]), *uid, *gid,
                           std::string(fields[4]), std::string(fields[5]), std::string(fields[6])});
    }
    return entries;
}

std::vector<GroupEntry> UserDatabase::parseGroup(std::string_view text) {
    std::vector<GroupEntry> entries;
    for (std::string_view line : entryLines(text)) {
        auto fields = split(line, ':');
        // Only lines of exactly four fields are read, so fields[3] below exists. An empty member
        // field yields no members, while "a,,b" keeps an empty name between them.
        auto gid = fields.size() == 4 ? number<gid_t>(fields[2]) : std::nullopt;
        if (!gid || fields[0].empty()) {
            continue;
        }
        GroupEntry entry{std::string(fields[0]), *gid, {}};
        if (!fields[3].empty()) {
            for (std::string_view member : split(fields[3], ',')) {
                entry.members.emplace_back(member);
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::string> UserDatabase::shadowHash(std::string_view text, std::string_view name) {
    for (std::string_view line : entryLines(text)) {
        auto fields = split(line, ':');
        // The first line naming the user wins, and an empty hash field comes back as an empty
        // string, not nothing.
        if (fields.size() >= 2 && fields[0] == name) {
            return std::string(fields[1]);
        }
    }
    return std::nullopt;
}

std::optional<long> UserDatabase::loginDefsNumber(std::string_view text, std::string_view key) {
    for (std::string_view line : split(text, '\n')) {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#') {
            continue;
        }
        line.remove_prefix(start);
        // The key must be followed by a space or tab, so UID_MIN does not match a line starting
        // UID_MINIMUM.
        if (!line.starts_with(key) || line.size() == key.size() ||
            (line[key.size()] != ' ' && line[key.size()] != '\t')) {
            continue;
        }
        line.remove_prefix(key.size());
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        line = line.substr(0, line.find_first_of(" \t\r"));
        // The first line with the key decides. "UID_MIN  1000 # x\r" gives 1000, while a missing
        // or non-numeric value gives nothing and later lines are not read.
        return number<long>(line);
    }
    return std::nullopt;
}

} // namespace tarvo::directory
