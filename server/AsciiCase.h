#pragma once

#include <algorithm>
#include <string_view>

namespace tarvo::ascii_case {

// True when `a` and `b` are equal with ASCII letters compared without regard
// to case; every other byte must match exactly, whatever the C locale says.
inline bool equal(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace tarvo::ascii_case
