/*
 * Parses text of the shape "{{x, y}, {w, h}}" into a Frame with a small scanner that skips
 * whitespace before each token. pair reads one braced pair of numbers. frameFromString reads two
 * such pairs inside outer braces and accepts nothing after them. Any mismatch yields the default
 * Frame, whose zero size makes isEmpty true.
 */
#include "installer/FrameString.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>

namespace tarvo::installer {

namespace {

// Only the view is stored, so the scanned text must outlive the Scanner.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool expect(char c) {
        skipSpace();
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }

    // Collects the longest run of characters that may occur in a number and lets strtod judge it.
    // For example, "1.5e2" gives 150, while "1-2" fails because strtod stops after "1".
    std::optional<double> number() {
        skipSpace();
        std::size_t start = position_;
        while (position_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[position_])) != 0 ||
                text_[position_] == '-' || text_[position_] == '+' || text_[position_] == '.' ||
                text_[position_] == 'e' || text_[position_] == 'E')) {
            ++position_;
        }
        if (start == position_) {
            return std::nullopt;
        }
        // The run is copied into a std::string because strtod needs a terminating null, which a
        // string_view slice does not have.
        std::string digits(text_.substr(start, position_ - start));
        char* end = nullptr;
        double value = std::strtod(digits.c_str(), &end);
        // Requiring strtod to consume the whole run rejects runs such as "." or "--".
        if (end != digits.c_str() + digits.size()) {
            return std::nullopt;
        }
        return value;
    }

    bool atEnd() {
        skipSpace();
        return position_ == text_.size();
    }

private:
    void skipSpace() {
        while (position_ < text_.size() &&
               std::isspace(static_cast<unsigned char>(text_[position_])) != 0) {
            ++position_;
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

// On failure the scanner is left part-way through, which does not matter because the caller then
// rejects the whole text.
std::optional<std::array<double, 2>> pair(Scanner& scanner) {
    if (!scanner.expect('{')) {
        return std::nullopt;
    }
    auto first = scanner.number();
    if (!first || !scanner.expect(',')) {
        return std::nullopt;
    }
    auto second = scanner.number();
    if (!second || !scanner.expect('}')) {
        return std::nullopt;
    }
    return std::array<double, 2>{*first, *second};
}

} // namespace

Frame frameFromString(std::string_view text) {
    Scanner scanner(text);
    if (!scanner.expect('{')) {
        return {};
    }
    auto origin = pair(scanner);
    if (!origin || !scanner.expect(',')) {
        return {};
    }
    auto size = pair(scanner);
    // atEnd rejects trailing text but allows trailing spaces. For example, "{{0,0},{10,20}} x"
    // gives the empty frame.
    if (!size || !scanner.expect('}') || !scanner.atEnd()) {
        return {};
    }
    return Frame{(*origin)[0], (*origin)[1], (*size)[0], (*size)[1]};
}

} // namespace tarvo::installer
