#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/foundation/StringsFile.h"

namespace tarvo {

// Reads strings-file text: a sequence of `key = value;` entries, bare or
// inside one pair of braces. Keys and values are quoted strings with
// backslash escapes or unquoted tokens of [A-Za-z0-9_$+/:.-]; whitespace,
// // and /* */ comments may stand between the parts. A repeated key keeps its
// last value. The parser never reads past the end of its input.
class StringsFileParser {
public:
    explicit StringsFileParser(std::string_view text);

    Result<StringsFile::Entries> parse();

private:
    Result<void> skipSpaceAndComments();
    Result<std::string> readString();
    Result<std::string> readQuoted();
    Result<void> readEscape(std::string& out);
    Result<char32_t> readUnicodeUnit();
    std::string readUnquoted();
    Result<void> expect(char c, const char* what);

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    Error failure(const std::string& why) const;

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace tarvo
