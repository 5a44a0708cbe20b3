// Parses query text and checks the map: no empty names, every name and
// every decoded value is UTF-8, and a decoded text encodes back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "http/QueryParameters.h"
#include "platform/foundation/Utf8.h"

namespace {

std::string encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, value] : tarvo::QueryParameters::parse(query)) {
        FUZZ_CHECK(!name.empty());
        FUZZ_CHECK(tarvo::Utf8::isValid(name));
        FUZZ_CHECK(tarvo::QueryParameters::decodePercentEscapes(encode(name)) == name);
        if (value) {
            FUZZ_CHECK(tarvo::Utf8::isValid(*value));
            FUZZ_CHECK(tarvo::QueryParameters::decodePercentEscapes(encode(*value)) == *value);
        }
    }
    return 0;
}
