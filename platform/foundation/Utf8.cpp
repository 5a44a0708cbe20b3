/*
 * Checks and produces UTF-8 byte sequences. isValid walks the text one sequence at a time: the
 * lead byte fixes the length and the allowed range of the second byte, and any later bytes only
 * have to be continuation bytes. append goes the other way and splits a scalar value into one to
 * four bytes by its size. Neither function keeps any state.
 */
#include "platform/foundation/Utf8.h"

#include <cassert>

namespace tarvo {

bool Utf8::isValid(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        // ASCII bytes form a sequence of their own.
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The bounds of the second byte exclude overlong forms, surrogates
        // and code points above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // Leads 0xC0 and 0xC1 could only start overlong forms, and 0x80–0xBF are continuation
        // bytes, so the else branch rejects them together with 0xF5 and above.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // For example, E0 9F BF would encode U+07FF in three bytes, so after 0xE0 the second
            // byte must be at least 0xA0. After 0xED the limit of 0x9F stops at U+D7FF, before the
            // surrogates.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After 0xF0 the second byte must be at least 0x90, which starts at U+10000. After
            // 0xF4 the limit of 0x8F stops at U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // Because i < size, this subtraction cannot wrap. A lead byte that needs more bytes than
        // remain means a truncated sequence.
        if (size - i < length) {
            return false;
        }
        if (bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        // Only the second byte has narrowed bounds, so the third and fourth need just the 10xxxxxx
        // pattern.
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

void Utf8::append(std::string& out, char32_t codePoint) {
    // The caller must pass a scalar value. The assert checks this only when NDEBUG is not defined.
    assert(codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF));
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        // For example, U+20AC gives 0xE0|0x02, 0x80|0x02 and 0x80|0x2C, which are E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace tarvo
