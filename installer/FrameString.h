#pragma once

#include <optional>
#include <string_view>

namespace tarvo::installer {

struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const Frame&, const Frame&) = default;
};

// Reads a rectangle written as "{{x, y}, {width, height}}"; whitespace
// around the numbers is free. Text in any other shape gives the empty frame.
Frame frameFromString(std::string_view text);

} // namespace tarvo::installer
