/*
 * Parses smb.conf text line by line without building a tree. Content is split into raw pieces at
 * newlines, backslash continuations are joined into logical lines, and each logical line is then
 * tested on its own by small matchers. Most matchers run a LineScanner that consumes words in
 * order, so a key such as "netbios name =" also matches "NetBIOSname=". Nothing here keeps state
 * between calls; the callers decide which section a line belongs to.
 */
#include "tool/sharing/SmbConfLine.h"

#include <cctype>
#include <initializer_list>

namespace tarvo::tool {

namespace {

bool isBlank(char c) {
    // A newline counts as blank here, but the trimming in rest() removes only spaces and tabs.
    return c == ' ' || c == '\t' || c == '\n';
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Reads words from the start of a line: each read skips blanks, then
// matches the word as a prefix of what follows, in any letter case.
class LineScanner {
public:
    explicit LineScanner(std::string_view line) : line_(line) {}

    bool scan(std::string_view word) {
        std::size_t at = position_;
        while (at < line_.size() && isBlank(line_[at])) {
            ++at;
        }
        // The position never passes the line's end, so this subtraction cannot wrap.
        if (line_.size() - at < word.size()) {
            return false;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            // Characters inside the word are compared one for one, so a word that holds spaces
            // needs exactly those spaces in the line.
            if (lower(line_[at + i]) != lower(word[i])) {
                return false;
            }
        }
        // Only a full match moves the position. A failed scan leaves it where it was, so another
        // word can be tried from the same place.
        position_ = at + word.size();
        return true;
    }

    bool scanAll(std::initializer_list<std::string_view> words) {
        for (auto word : words) {
            if (!scan(word)) {
                return false;
            }
        }
        return true;
    }

    // What is left, without spaces and tabs at both ends.
    std::string rest() const {
        std::string_view left = line_.substr(position_);
        const auto first = left.find_first_not_of(" \t");
        if (first == std::string_view::npos) {
            return {};
        }
        const auto last = left.find_last_not_of(" \t");
        // For "  /srv/tm  " left after the "=", this yields "/srv/tm".
        return std::string(left.substr(first, last - first + 1));
    }

private:
    std::string_view line_;
    std::size_t position_ = 0;
};

std::optional<std::string> restAfter(std::string_view line,
                                     std::initializer_list<std::string_view> words) {
    LineScanner scanner(line);
    if (!scanner.scanAll(words)) {
        return std::nullopt;
    }
    return scanner.rest();
}

std::string parameterName(std::string_view name) {
    std::string folded;
    for (char c : name) {
        // "Log Level", "log_level" and "LOGLEVEL" all fold to "loglevel".
        if (c != ' ' && c != '\t' && c != '_') {
            folded.push_back(lower(c));
        }
    }
    return folded;
}

} // namespace

std::vector<std::string_view> SmbConfLine::pieces(std::string_view content) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (;;) {
        const auto end = content.find('\n', start);
        // A trailing newline leaves an empty last piece: "a\nb\n" gives "a", "b" and "". Empty
        // content gives one empty piece.
        if (end == std::string_view::npos) {
            result.push_back(content.substr(start));
            return result;
        }
        result.push_back(content.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<LogicalLine> SmbConfLine::logicalLines(std::string_view content) {
    std::vector<LogicalLine> lines;
    bool continued = false;
    const auto raw = pieces(content);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::string_view piece = raw[i];
        // A comment is never joined onto the previous line, even when that line ended in a
        // backslash, and that backslash then stays in its text.
        if (isComment(piece)) {
            lines.push_back({std::string(piece), i, 1});
            continued = false;
            continue;
        }
        if (continued && !lines.empty()) {
            LogicalLine& last = lines.back();
            // Only the one backslash at the join is removed, so "path = /a\" followed by "b"
            // becomes "path = /ab".
            if (!last.text.empty() && last.text.back() == '\\') {
                last.text.pop_back();
            }
            last.text.append(piece);
            ++last.pieceCount;
        } else {
            lines.push_back({std::string(piece), i, 1});
        }
        // Whether the next piece continues depends on this raw piece, so a joined line can keep
        // growing across several pieces.
        continued = !piece.empty() && piece.back() == '\\';
    }
    return lines;
}

std::vector<std::string> SmbConfLine::linesFromContent(std::string_view content) {
    std::vector<std::string> result;
    for (auto& line : logicalLines(content)) {
        result.push_back(std::move(line.text));
    }
    return result;
}

bool SmbConfLine::isComment(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\n");
    // A line of only blanks is not a comment; isBlankOrComment covers that case.
    return first != std::string_view::npos && (line[first] == '#' || line[first] == ';');
}

bool SmbConfLine::isBlankOrComment(std::string_view line) {
    return isComment(line) || line.find_first_not_of(" \t\n") == std::string_view::npos;
}

bool SmbConfLine::isCodingSystemUTF8(std::string_view line) {
    LineScanner scanner(line);
    // Because scan matches a prefix, the final check rejects "utf8-mac" but accepts anything else
    // after "utf8".
    return scanner.scanAll({"coding", "system", "=", "utf8"}) && !scanner.scan("-mac");
}

bool SmbConfLine::commentContainsTarvo(std::string_view line) {
    // The whole phrase is one word for the scanner. It must appear with single spaces as written,
    // though in any letter case.
    return LineScanner(line).scan("comment = Used by Tarvo");
}

std::optional<std::string> SmbConfLine::shareName(std::string_view line) {
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    const auto close = line.rfind(']');
    // The last "]" is used, so "[a]b]" gives "a]b". With close < 3, "[a]" is rejected while "[ab]"
    // gives "ab".
    if (close == std::string_view::npos || close < 3) {
        return std::nullopt;
    }
    return std::string(line.substr(1, close - 1));
}

std::optional<std::string> SmbConfLine::path(std::string_view line) {
    return restAfter(line, {"path", "="});
}

std::optional<std::string> SmbConfLine::netbiosName(std::string_view line) {
    return restAfter(line, {"netbios", "name", "="});
}

std::optional<std::string> SmbConfLine::includePath(std::string_view line) {
    return restAfter(line, {"include", "="});
}

bool SmbConfLine::isLoggingLine(std::string_view line) {
    // Only "log level =" is a prefix test, so any level value counts. The other lines must match
    // exactly, with no surrounding blanks.
    return line == "# TEMPORARILY added by Tarvo for debugging" ||
           line.starts_with("log level =") || line == "log file = /tmp/TarvoSamba-%d.log" ||
           line == "max log size = 50000";
}

std::optional<std::string> SmbConfLine::parameter(std::string_view line, std::string_view key) {
    // Section headers and comments are excluded before the "=" search, so "[a=b]" and "# x = y"
    // are never read as parameters.
    if (isBlankOrComment(line) || shareName(line)) {
        return std::nullopt;
    }
    const auto equals = line.find('=');
    // The name is everything before the first "=", so the value may itself contain "=".
    if (equals == std::string_view::npos ||
        parameterName(line.substr(0, equals)) != parameterName(key)) {
        return std::nullopt;
    }
    LineScanner scanner(line.substr(equals + 1));
    return scanner.rest();
}

} // namespace tarvo::tool
