#include "crypto/DataCrypto.h"

#include <cassert>

#include "crypto/Blowfish.h"
#include "crypto/HexText.h"
#include "crypto/SystemKey.h"
#include "crypto/TarvoHmac.h"

namespace tarvo::data_crypto {

std::vector<std::uint8_t> dataByDecryptWithBlowfish(std::span<const std::uint8_t> data) {
    // A fresh context per call keeps the key material on this stack only, and
    // only for as long as the call runs.
    tarvo_blowfish_context context;
    SystemKey::keyContext(context);
    std::vector<std::uint8_t> plain(data.begin(), data.end());
    SystemKey::cryptBlocks(context, kBlowfishDecrypt, plain);
    tarvo_blowfish_free(&context);
    return plain;
}

std::optional<std::vector<std::uint8_t>> dataFromHexString(std::span<const std::uint8_t> text) {
    return HexText::decode(text);
}

std::string hexStringValue(std::span<const std::uint8_t> data) {
    return HexText::encode(data);
}

std::array<std::uint8_t, 32> hmacSha256(std::span<const std::uint8_t> data,
                                        std::span<const std::uint8_t> key) {
    std::array<std::uint8_t, 32> result{};
    // SHA-256 is always present in the digest layer, so this cannot fail.
    [[maybe_unused]] const int ok =
        tarvoHmac(kHmacSha256, key.data(), key.size(), data.data(), data.size(), result.data());
    assert(ok == 1);
    return result;
}

} // namespace tarvo::data_crypto
