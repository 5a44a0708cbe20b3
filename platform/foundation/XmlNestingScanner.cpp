#include "platform/foundation/XmlNestingScanner.h"

#include <algorithm>
#include <array>
#include <string>

namespace tarvo {

namespace {

constexpr std::size_t kEnd = std::string_view::npos;

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `text` at `at` holds `name` (compared without case) followed by
// a character that cannot continue an element name.
bool nameAt(std::string_view text, std::size_t at, std::string_view name) {
    if (text.size() - at < name.size()) {
        return false;
    }
    for (std::size_t k = 0; k < name.size(); ++k) {
        if (lower(text[at + k]) != name[k]) {
            return false;
        }
    }
    return at + name.size() == text.size() || !isNameChar(text[at + name.size()]);
}

// The length of the container name at `at` ("array" or "dict"), or 0.
std::size_t containerNameAt(std::string_view text, std::size_t at) {
    if (nameAt(text, at, "array")) {
        return 5;
    }
    if (nameAt(text, at, "dict")) {
        return 4;
    }
    return 0;
}

enum class StartTag { None, Empty, Open };

// A start tag of a container: the plain empty forms <array/> and <dict/>,
// which every reader takes as empty, or one that opens a level.
StartTag containerStartAt(std::string_view text, std::size_t lt) {
    const std::size_t nameLength = containerNameAt(text, lt + 1);
    if (nameLength == 0) {
        return StartTag::None;
    }
    std::size_t at = lt + 1 + nameLength;
    while (at < text.size() && isSpace(text[at])) {
        ++at;
    }
    return text.substr(at, 2) == "/>" ? StartTag::Empty : StartTag::Open;
}

bool closesLevel(std::string_view text, std::size_t lt) {
    return text.substr(lt, 2) == "</" && containerNameAt(text, lt + 2) != 0;
}

// The offset just past the first `terminator` from `from`, skipping quoted
// text and bracketed stretches when asked to; kEnd when there is none.
std::size_t findEnd(std::string_view text, std::size_t from, std::string_view terminator,
                    bool quotes, bool brackets) {
    int bracketDepth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quotes && (c == '"' || c == '\'')) {
            i = text.find(c, i + 1);
            if (i == kEnd) {
                return kEnd;
            }
            continue;
        }
        if (brackets && c == '[') {
            ++bracketDepth;
            continue;
        }
        if (brackets && c == ']' && bracketDepth > 0) {
            --bracketDepth;
            continue;
        }
        if (bracketDepth == 0 && text.compare(i, terminator.size(), terminator) == 0) {
            return i + terminator.size();
        }
    }
    return kEnd;
}

std::size_t endAfter(std::string_view text, std::size_t from, std::string_view terminator) {
    const std::size_t at = text.find(terminator, from);
    return at == kEnd ? kEnd : at + terminator.size();
}

// The latest end that any reading gives a tag or declaration: kEnd wins.
std::size_t latestTagEnd(std::string_view text, std::size_t from, std::string_view terminator,
                         bool declaration) {
    std::size_t end = std::max(findEnd(text, from, terminator, false, false),
                               findEnd(text, from, terminator, true, false));
    if (declaration && end != kEnd) {
        end = std::max({end, findEnd(text, from, terminator, false, true),
                        findEnd(text, from, terminator, true, true)});
    }
    return end;
}

// Elements whose content is text: a reader may take everything up to their
// end tag as text, so end tags of containers inside it must not count.
std::size_t textElementNameAt(std::string_view text, std::size_t at) {
    static constexpr std::array<std::string_view, 6> kNames = {"string", "key",     "data",
                                                               "date",   "integer", "real"};
    for (std::string_view name : kNames) {
        if (nameAt(text, at, name)) {
            return name.size();
        }
    }
    return 0;
}

// Where the content of a text element that starts at `from` may end: at
// its first end tag, or at the first one outside comments and CDATA.
std::size_t latestContentEnd(std::string_view text, std::size_t from, std::string_view name) {
    const std::string endTag = "</" + std::string(name);
    const std::size_t plain = text.find(endTag, from);
    std::size_t at = from;
    while (at != kEnd && at < text.size()) {
        at = text.find('<', at);
        if (at == kEnd || text.compare(at, endTag.size(), endTag) == 0) {
            break;
        }
        if (text.compare(at, 4, "<!--") == 0) {
            at = endAfter(text, at + 4, "-->");
        } else if (text.compare(at, 9, "<![CDATA[") == 0) {
            at = endAfter(text, at + 9, "]]>");
        } else {
            ++at;
        }
    }
    if (plain == kEnd || at == kEnd || at >= text.size()) {
        return kEnd;
    }
    return std::max(plain, at);
}

// The end of the stretch that starts with the '<' at `lt`, past which end
// tags count again.
std::size_t stretchEnd(std::string_view text, std::size_t lt) {
    if (text.compare(lt, 4, "<!--") == 0) {
        return endAfter(text, lt + 4, "-->");
    }
    if (text.compare(lt, 9, "<![CDATA[") == 0) {
        return endAfter(text, lt + 9, "]]>");
    }
    if (text.compare(lt, 2, "<?") == 0) {
        return latestTagEnd(text, lt + 2, "?>", false);
    }
    if (text.compare(lt, 2, "<!") == 0) {
        return latestTagEnd(text, lt + 2, ">", true);
    }
    const std::size_t tagEnd = latestTagEnd(text, lt + 1, ">", false);
    const std::size_t nameLength = textElementNameAt(text, lt + 1);
    if (tagEnd == kEnd || nameLength == 0) {
        return tagEnd;
    }
    // <string/> is empty only when every reading ends the tag at the same "/>".
    const bool empty = text[tagEnd - 2] == '/' && findEnd(text, lt + 1, ">", false, false) ==
                                                      findEnd(text, lt + 1, ">", true, false);
    if (empty) {
        return tagEnd;
    }
    return latestContentEnd(text, tagEnd, text.substr(lt + 1, nameLength));
}

} // namespace

bool XmlNestingScanner::withinDepth(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    std::size_t stretchEndsAt = 0;
    for (std::size_t lt = text.find('<'); lt != kEnd; lt = text.find('<', lt + 1)) {
        // An empty container is a level of its own, though nothing nests in it.
        const StartTag start = containerStartAt(text, lt);
        if (start != StartTag::None && depth + 1 > maxDepth) {
            return false;
        }
        if (start == StartTag::Open) {
            ++depth;
        }
        if (lt < stretchEndsAt) {
            continue;
        }
        if (closesLevel(text, lt) && depth > 0) {
            --depth;
        }
        stretchEndsAt = stretchEnd(text, lt);
    }
    return true;
}

} // namespace tarvo
