#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::tool {

// One logical line of an smb.conf and the raw "\n"-separated pieces it was
// joined from (`firstPiece`, `pieceCount`).
struct LogicalLine {
    std::string text;
    std::size_t firstPiece = 0;
    std::size_t pieceCount = 1;
};

// The smb.conf line syntax: logical lines and the tests on one line. Words
// are read after blanks (spaces, tabs, newlines) and compared without regard
// to case; the "rest" of a line is what follows its "=", with spaces and tabs
// trimmed from both ends.
class SmbConfLine {
public:
    // The text split at "\n" (and nowhere else).
    static std::vector<std::string_view> pieces(std::string_view content);

    // Joins pieces that end in "\" with the next piece (one "\" removed);
    // a comment piece stands alone and ends a continuation. Not trimmed.
    static std::vector<std::string> linesFromContent(std::string_view content);
    static std::vector<LogicalLine> logicalLines(std::string_view content);

    // The first non-blank character is "#" or ";".
    static bool isComment(std::string_view line);
    static bool isBlankOrComment(std::string_view line);
    // "coding system = utf8", not followed by "-mac".
    static bool isCodingSystemUTF8(std::string_view line);
    // Starts, after blanks, with "comment = Used by Tarvo" in any case.
    static bool commentContainsTarvo(std::string_view line);
    // "[name]" with "[" as the very first character and a name of two or
    // more characters up to the last "]".
    static std::optional<std::string> shareName(std::string_view line);
    static std::optional<std::string> path(std::string_view line);
    static std::optional<std::string> netbiosName(std::string_view line);
    static std::optional<std::string> includePath(std::string_view line);
    // A line of the temporary debug-logging block (compared exactly).
    static bool isLoggingLine(std::string_view line);
    // The value of `key = value` for a parameter `key` as Samba names it:
    // letter case, blanks and underscores in the name do not matter.
    static std::optional<std::string> parameter(std::string_view line, std::string_view key);
};

} // namespace tarvo::tool
