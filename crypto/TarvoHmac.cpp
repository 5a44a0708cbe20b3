#include "crypto/TarvoHmac.h"

#include <mbedtls/md.h>

namespace tarvo {
namespace {

const mbedtls_md_info_t* digestFor(int algorithm) {
    switch (algorithm) {
    case kHmacSha256:
        return mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    case kHmacMd5:
        return mbedtls_md_info_from_type(MBEDTLS_MD_MD5);
    case kHmacSha1:
        return mbedtls_md_info_from_type(MBEDTLS_MD_SHA1);
    default:
        return nullptr;
    }
}

} // namespace

int tarvoHmac(int algorithm, const std::uint8_t* key, std::size_t keyLength,
              const std::uint8_t* message, std::size_t messageLength, std::uint8_t* output) {
    const mbedtls_md_info_t* digest = digestFor(algorithm);
    if (digest == nullptr || output == nullptr || (key == nullptr && keyLength != 0) ||
        (message == nullptr && messageLength != 0)) {
        return 0;
    }
    // The digest layer is handed a valid address even for empty input.
    static constexpr std::uint8_t kNothing = 0;
    key = key != nullptr ? key : &kNothing;
    message = message != nullptr ? message : &kNothing;

    mbedtls_md_context_t context;
    mbedtls_md_init(&context);
    const bool ok = mbedtls_md_setup(&context, digest, 1) == 0 &&
                    mbedtls_md_hmac_starts(&context, key, keyLength) == 0 &&
                    mbedtls_md_hmac_update(&context, message, messageLength) == 0 &&
                    mbedtls_md_hmac_finish(&context, output) == 0;
    mbedtls_md_free(&context);
    return ok ? 1 : 0;
}

} // namespace tarvo
