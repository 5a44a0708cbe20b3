/*
 * Parses a server folder listing piece by piece. append buffers the raw bytes and hands each
 * complete newline-terminated line to parseLine, keeping any partial tail for the next call.
 * parseLine turns file and dir lines into entries, reading their numbers with attribute and their
 * names with unescape. The closing readdir line marks the listing complete, and any other line is
 * ignored.
 */
#include "client/ListingDocument.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace tarvo::player {

namespace {

// Returns the decimal number after name=" in the tag, or 0 when the attribute is absent. strtoull
// stops at the closing quote, so size="705644" yields 705644.
std::uint64_t attribute(std::string_view tag, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    const auto at = tag.find(key);
    if (at == std::string_view::npos) {
        return 0;
    }
    return std::strtoull(std::string(tag.substr(at + key.size())).c_str(), nullptr, 10);
}

} // namespace

void ListingDocument::append(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (auto end = pending_.find('\n'); end != std::string::npos;
         end = pending_.find('\n', start)) {
        parseLine(std::string_view(pending_).substr(start, end - start));
        start = end + 1;
    }
    pending_.erase(0, start);
}

void ListingDocument::parseLine(std::string_view line) {
    if (line == "</readdir>") {
        complete_ = true;
        return;
    }
    for (const bool folder : {false, true}) {
        const std::string_view open = folder ? "<dir " : "<file ";
        const std::string_view close = folder ? "</dir>" : "</file>";
        if (!line.starts_with(open) || !line.ends_with(close)) {
            continue;
        }
        const auto tagEnd = line.find('>');
        const std::string_view tag = line.substr(0, tagEnd);
        const std::string_view name =
            line.substr(tagEnd + 1, line.size() - close.size() - tagEnd - 1);
        entries_.push_back(
            {folder, unescape(name), attribute(tag, "mod"), folder ? 0 : attribute(tag, "size")});
        return;
    }
}

std::string ListingDocument::unescape(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities{
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    std::string out;
    out.reserve(text.size());
    // Unknown or unterminated entities such as "&x;" are copied through unchanged, one character
    // at a time.
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, ch] : kEntities) {
                if (text.substr(i).starts_with(entity)) {
                    out += ch;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

} // namespace tarvo::player
