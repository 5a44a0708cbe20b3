#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::player {

// A folder listing as the server sends it, read line by line:
//     <file mod="1765540000" size="705644">01 - Sine.wav</file>
//     <dir mod="1765540000">Live</dir>
// and complete once "</readdir>" has arrived.
class ListingDocument {
public:
    struct Entry {
        bool isFolder = false;
        std::string name; // unescaped
        std::uint64_t modified = 0;
        std::uint64_t size = 0;
    };

    // Feeds the next bytes of the document.
    void append(std::string_view bytes);

    const std::vector<Entry>& entries() const { return entries_; }
    bool complete() const { return complete_; }

    static std::string unescape(std::string_view text);

private:
    void parseLine(std::string_view line);

    std::string pending_;
    std::vector<Entry> entries_;
    bool complete_ = false;
};

} // namespace tarvo::player
