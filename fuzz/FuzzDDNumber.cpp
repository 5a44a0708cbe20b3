// Checks the decimal parsers against the C library's conversions, which
// follow the same rules in the C locale: leading white space, one sign,
// digits up to the first other character, range errors, and negation modulo
// 2^64 for the unsigned forms.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "http/DDNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The C functions stop at a NUL; so do the parsers (a NUL is not a digit),
    // so the text up to the first NUL decides both.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* begin = text.c_str();
    char* end = nullptr;

    errno = 0;
    const long long expectedSigned = std::strtoll(begin, &end, 10);
    const bool signedOk = end != begin && errno != ERANGE;
    std::int64_t parsedSigned = -1;
    FUZZ_CHECK(tarvo::DDNumber::parseStringIntoSInt64(text, parsedSigned) == signedOk);
    FUZZ_CHECK(parsedSigned == (signedOk ? expectedSigned : 0));

    std::ptrdiff_t parsedInteger = -1;
    FUZZ_CHECK(tarvo::DDNumber::parseStringIntoNSInteger(text, parsedInteger) == signedOk);
    FUZZ_CHECK(parsedInteger == parsedSigned);

    errno = 0;
    const unsigned long long expectedUnsigned = std::strtoull(begin, &end, 10);
    const bool unsignedOk = end != begin && errno != ERANGE;
    std::uint64_t parsedUnsigned = 1;
    FUZZ_CHECK(tarvo::DDNumber::parseStringIntoUInt64(text, parsedUnsigned) == unsignedOk);
    FUZZ_CHECK(parsedUnsigned == (unsignedOk ? expectedUnsigned : 0));

    std::size_t parsedSize = 1;
    FUZZ_CHECK(tarvo::DDNumber::parseStringIntoNSUInteger(text, parsedSize) == unsignedOk);
    FUZZ_CHECK(parsedSize == parsedUnsigned);
    return 0;
}
