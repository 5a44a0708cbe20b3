/*
 * Reads strings-file text by recursive descent over a string_view with a single cursor, pos_,
 * which every helper advances. parse checks the UTF-8, skips a byte-order mark and an optional
 * opening brace, then loops over key, '=', value and ';' with skipSpaceAndComments between the
 * parts. readString sends each key or value to readQuoted or readUnquoted; readQuoted hands
 * backslashes to readEscape, which uses readUnicodeUnit for \U. Every error goes through failure,
 * which turns the cursor into a line number, so where pos_ stands when an error is raised decides
 * the line reported.
 */
#include "platform/foundation/StringsFileParser.h"

#include <algorithm>

#include "platform/foundation/HexDigit.h"
#include "platform/foundation/PropertyListError.h"
#include "platform/foundation/Utf8.h"

namespace tarvo {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isUnquotedChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

StringsFileParser::StringsFileParser(std::string_view text) : text_(text) {
}

Error StringsFileParser::failure(const std::string& why) const {
    const std::size_t end = std::min(pos_, text_.size());
    const auto line = 1 + std::count(text_.begin(), text_.begin() + end, '\n');
    return propertyListError(PropertyListErrorCode::Corrupt,
                             "strings file line " + std::to_string(line) + ": " + why);
}

Result<StringsFile::Entries> StringsFileParser::parse() {
    // Checking first lets readEscape rely on any byte after a backslash beginning a complete UTF-8
    // sequence.
    if (!Utf8::isValid(text_)) {
        return failure("text is not valid UTF-8");
    }
    // The mark is skipped only at the very start; anywhere else its bytes are neither spaces nor
    // token characters and fail as "expected a string".
    if (text_.starts_with("\xEF\xBB\xBF")) {
        pos_ = 3;
    }
    TARVO_TRY(skipSpaceAndComments());
    // Braces are optional but must be balanced: after '{' the loop stops at '}', and only space
    // and comments may follow it.
    const bool braced = !atEnd() && peek() == '{';
    if (braced) {
        ++pos_;
        TARVO_TRY(skipSpaceAndComments());
    }
    StringsFile::Entries entries;
    while (!atEnd() && !(braced && peek() == '}')) {
        TARVO_TRY_ASSIGN(key, readString());
        TARVO_TRY(skipSpaceAndComments());
        TARVO_TRY(expect('=', "'=' after the key"));
        TARVO_TRY(skipSpaceAndComments());
        TARVO_TRY_ASSIGN(value, readString());
        TARVO_TRY(skipSpaceAndComments());
        TARVO_TRY(expect(';', "';' after the value"));
        TARVO_TRY(skipSpaceAndComments());
        // A repeated key replaces the earlier value, so the last one wins.
        entries.insert_or_assign(std::move(key), std::move(value));
    }
    if (braced) {
        TARVO_TRY(expect('}', "'}' at the end"));
        TARVO_TRY(skipSpaceAndComments());
        if (!atEnd()) {
            return failure("text after the closing '}'");
        }
    }
    return entries;
}

Result<void> StringsFileParser::skipSpaceAndComments() {
    while (!atEnd()) {
        if (isSpace(peek())) {
            ++pos_;
        } else if (text_.compare(pos_, 2, "//") == 0) {
            // The line end is left in place for the next pass, which skips it as space.
            const std::size_t lineEnd = text_.find_first_of("\r\n", pos_);
            pos_ = lineEnd == std::string_view::npos ? text_.size() : lineEnd;
        } else if (text_.compare(pos_, 2, "/*") == 0) {
            const std::size_t close = text_.find("*/", pos_ + 2);
            if (close == std::string_view::npos) {
                return failure("unterminated comment");
            }
            pos_ = close + 2;
        } else {
            break;
        }
    }
    return {};
}

Result<void> StringsFileParser::expect(char c, const char* what) {
    if (atEnd() || peek() != c) {
        return failure(std::string("expected ") + what);
    }
    ++pos_;
    return {};
}

Result<std::string> StringsFileParser::readString() {
    if (atEnd()) {
        return failure("unexpected end of text");
    }
    if (peek() == '"') {
        return readQuoted();
    }
    if (isUnquotedChar(peek())) {
        return readUnquoted();
    }
    // These characters open values other than strings and get their own message.
    if (peek() == '{' || peek() == '(' || peek() == '<') {
        return failure("only string values are supported");
    }
    return failure("expected a string");
}

// readString already checked the first character, so the token is never empty.
std::string StringsFileParser::readUnquoted() {
    const std::size_t start = pos_;
    while (!atEnd() && isUnquotedChar(peek())) {
        ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
}

Result<std::string> StringsFileParser::readQuoted() {
    const std::size_t start = pos_++;
    std::string out;
    while (!atEnd()) {
        const char c = peek();
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c == '\0') {
            return failure("NUL character in a string");
        }
        if (c == '\\') {
            TARVO_TRY(readEscape(out));
            continue;
        }
        out.push_back(c);
        ++pos_;
    }
    // Rewinding to the opening quote makes the error name the line where the string began.
    pos_ = start;
    return failure("unterminated string");
}

Result<void> StringsFileParser::readEscape(std::string& out) {
    // Named escapes leave pos_ on the escaped letter for the ++pos_ at the end; the \U, octal and
    // catch-all branches advance pos_ themselves and return early.
    ++pos_; // the backslash
    if (atEnd()) {
        return failure("unterminated string");
    }
    const char c = peek();
    switch (c) {
    case 'n':
        out.push_back('\n');
        break;
    case 't':
        out.push_back('\t');
        break;
    case 'r':
        out.push_back('\r');
        break;
    case 'a':
        out.push_back('\a');
        break;
    case 'b':
        out.push_back('\b');
        break;
    case 'f':
        out.push_back('\f');
        break;
    case 'v':
        out.push_back('\v');
        break;
    case 'U': {
        ++pos_;
        TARVO_TRY_ASSIGN(unit, readUnicodeUnit());
        if (isLowSurrogate(unit)) {
            return failure("unpaired low surrogate");
        }
        if (isHighSurrogate(unit)) {
            // A high surrogate must be followed at once by a second \U holding a low surrogate.
            if (text_.compare(pos_, 2, "\\U") != 0) {
                return failure("unpaired high surrogate");
            }
            pos_ += 2;
            TARVO_TRY_ASSIGN(low, readUnicodeUnit());
            if (!isLowSurrogate(low)) {
                return failure("unpaired high surrogate");
            }
            // Example: \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        Utf8::append(out, unit);
        return {};
    }
    default:
        if (isOctal(c)) {
            unsigned value = 0;
            // At most three digits are taken, so "\1012" gives 'A' (0101) followed by a literal
            // '2'; the value can reach 0777 before the check below.
            for (int digits = 0; digits < 3 && !atEnd() && isOctal(peek()); ++digits) {
                value = value * 8 + static_cast<unsigned>(peek() - '0');
                ++pos_;
            }
            // Octal escapes above 0177 name characters of an old 8-bit
            // encoding, which this reader does not map.
            if (value > 0177) {
                return failure("octal escape above \\177");
            }
            out.push_back(static_cast<char>(value));
            return {};
        }
        if (c == '\0') {
            return failure("NUL character in a string");
        }
        // Any other escaped character stands for itself, whole when it is
        // a multi-byte UTF-8 sequence.
        {
            std::size_t length = 1;
            const auto lead = static_cast<unsigned char>(c);
            // The lead byte gives the sequence length: 0xC0 to 0xDF two bytes, 0xE0 to 0xEF three,
            // 0xF0 and above four, anything else one. substr stops at the end of the text.
            if (lead >= 0xF0) {
                length = 4;
            } else if (lead >= 0xE0) {
                length = 3;
            } else if (lead >= 0xC0) {
                length = 2;
            }
            out.append(text_.substr(pos_, length));
            pos_ += length;
            return {};
        }
    }
    ++pos_;
    return {};
}

Result<char32_t> StringsFileParser::readUnicodeUnit() {
    // pos_ never exceeds the size here, so the subtraction cannot wrap; with fewer than four bytes
    // left it fails before reading any.
    if (text_.size() - pos_ < 4) {
        return failure("\\U needs four hex digits");
    }
    char32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = hexDigitValue(static_cast<unsigned char>(text_[pos_ + k]));
        if (digit < 0) {
            return failure("\\U needs four hex digits");
        }
        // Example: "00e9" builds 0xE9 one digit at a time.
        unit = unit * 16 + static_cast<char32_t>(digit);
    }
    pos_ += 4;
    return unit;
}

} // namespace tarvo
