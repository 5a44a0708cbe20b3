#pragma once

namespace tarvo {

// The value of one hexadecimal digit (either case), or -1. Independent of
// the locale on purpose: the texts it reads are file formats.
constexpr int hexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace tarvo
