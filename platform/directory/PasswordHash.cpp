/*
 * Produces and checks the local directory's password hashes. SHA-512 crypt strings come from
 * libxcrypt's reentrant crypt_gensalt_rn and crypt_rn, and each call gets its own fresh scratch
 * area, so calls share no state. NT hashes are MD4 over the password's UTF-16LE bytes, computed
 * with mbedtls.
 */
#include "platform/directory/PasswordHash.h"

#include <cerrno>
#include <crypt.h>
#include <cstring>
#include <memory>

#include <mbedtls/md4.h>

#include "platform/foundation/Utf8.h"

namespace tarvo::directory {

namespace {

struct CryptData {
    crypt_data data{};
};

// The UTF-16LE bytes of valid UTF-8 `text`.
std::string utf16le(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // Assumes valid UTF-8: the lead byte alone gives the sequence length and its payload bits.
        // For example "é" (C3 A9) gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, written as E9 00.
        char32_t code = length == 1   ? byte
                        : length == 2 ? byte & 0x1F
                        : length == 3 ? byte & 0x0F
                                      : byte & 0x07;
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        auto unit = [&out](char32_t u) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        };
        // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving D83D then DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

} // namespace

Result<std::string> PasswordHash::sha512Crypt(std::string_view password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // No random bytes given: the library draws the salt from the OS.
    if (crypt_gensalt_rn("$6$", 0, nullptr, 0, setting, sizeof setting) == nullptr) {
        // When the library leaves errno at 0, the error is reported as EINVAL.
        return Error::posix(errno ? errno : EINVAL, "make a SHA-512 salt");
    }
    auto scratch = std::make_unique<CryptData>();
    std::string phrase(password);
    const char* hash = crypt_rn(phrase.c_str(), setting, &scratch->data, sizeof scratch->data);
    // A result starting with '*' is a failure token, not a hash, so it is rejected like a null
    // pointer.
    if (hash == nullptr || hash[0] == '*') {
        return Error::posix(errno ? errno : EINVAL, "hash a password");
    }
    return std::string(hash);
}

bool PasswordHash::matches(std::string_view password, std::string_view hash) {
    // Empty hashes and shadow fields starting with '!' or '*' match no password, and crypt is
    // never called for them.
    if (hash.empty() || hash.front() == '!' || hash.front() == '*') {
        return false;
    }
    auto scratch = std::make_unique<CryptData>();
    std::string phrase(password);
    std::string setting(hash);
    const char* result =
        crypt_rn(phrase.c_str(), setting.c_str(), &scratch->data, sizeof scratch->data);
    // Passing the stored hash as the setting reuses its method and salt, so the password is
    // correct exactly when the output equals the whole stored string.
    return result != nullptr && result[0] != '*' && setting == result;
}

std::string PasswordHash::ntHash(std::string_view password) {
    if (!Utf8::isValid(password)) {
        return {};
    }
    std::string bytes = utf16le(password);
    unsigned char digest[16];
    if (mbedtls_md4_ret(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                        digest) != 0) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : digest) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

} // namespace tarvo::directory
