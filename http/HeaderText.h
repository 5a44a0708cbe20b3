#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tarvo {

// Comparisons of header values as the request cycle makes them: ASCII case
// is ignored, and white space around a value does not count.
class HeaderText {
public:
    HeaderText() = delete;

    static bool equalsIgnoringCase(std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameLetter);
    }

    static bool containsIgnoringCase(std::string_view text, std::string_view word) {
        return std::search(text.begin(), text.end(), word.begin(), word.end(), sameLetter) !=
               text.end();
    }

    static std::string_view trim(std::string_view text) {
        while (!text.empty() && isSpace(text.front())) {
            text.remove_prefix(1);
        }
        while (!text.empty() && isSpace(text.back())) {
            text.remove_suffix(1);
        }
        return text;
    }

private:
    static bool sameLetter(char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    }
    static bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
};

} // namespace tarvo
