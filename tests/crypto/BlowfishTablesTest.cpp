/*
 * Checks the cipher's initial P and S tables against the fractional hexadecimal digits of pi,
 * computed here in fixed point on 32-bit words. pi applies Machin's formula, summing the arctan
 * series with divided, times and addTo. The test then walks the P array and every S box in order,
 * and each entry consumes the next fraction word.
 */
#include "crypto/BlowfishTables.h"

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// A non-negative fixed-point number: word 0 is the integer part, each later
// word the next 32 bits of the fraction.
using Fixed = std::vector<std::uint32_t>;

// Long division starting at the most significant word. The remainder stays below the divisor, so
// the remainder shifted up plus the next word fits in 64 bits. Example: {1, 0} / 5 gives {0,
// 858993459}, the first 32 fraction bits of 0.2.
Fixed divided(const Fixed& value, std::uint32_t divisor) {
    Fixed quotient(value.size());
    std::uint64_t remainder = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::uint64_t current = (remainder << 32) | value[i];
        quotient[i] = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    return quotient;
}

void addTo(Fixed& sum, const Fixed& value, bool subtract) {
    std::int64_t carry = 0;
    // Runs from the least significant word, so carries and borrows move toward word 0. A borrow
    // out of word 0 is dropped, so subtracting needs sum no smaller than value.
    for (std::size_t i = value.size(); i-- > 0;) {
        std::int64_t word = std::int64_t{sum[i]} + carry +
                            (subtract ? -std::int64_t{value[i]} : std::int64_t{value[i]});
        carry = 0;
        if (word < 0) {
            word += std::int64_t{1} << 32;
            carry = -1;
        } else if (word >= std::int64_t{1} << 32) {
            word -= std::int64_t{1} << 32;
            carry = 1;
        }
        sum[i] = static_cast<std::uint32_t>(word);
    }
}

bool isZero(const Fixed& value) {
    for (const auto word : value) {
        if (word != 0) {
            return false;
        }
    }
    return true;
}

// arctan(1/x) = 1/x - 1/(3x^3) + 1/(5x^5) - ...
Fixed arctanOfInverse(std::uint32_t x, std::size_t words) {
    Fixed one(words);
    one[0] = 1;
    Fixed power = divided(one, x);
    Fixed sum = power;
    bool subtract = true;
    // power holds 1/x^n truncated; dividing by x*x (57121 for 239, still within 32 bits) steps n
    // by two. The loop ends when power truncates to zero, and the sign alternates, starting with
    // subtraction at n = 3.
    for (std::uint32_t n = 3; n < 100000; n += 2, subtract = !subtract) {
        power = divided(power, x * x);
        if (isZero(power)) {
            break;
        }
        addTo(sum, divided(power, n), subtract);
    }
    return sum;
}

Fixed times(const Fixed& value, std::uint32_t factor) {
    Fixed product(value.size());
    std::uint64_t carry = 0;
    for (std::size_t i = value.size(); i-- > 0;) {
        const std::uint64_t word = std::uint64_t{value[i]} * factor + carry;
        product[i] = static_cast<std::uint32_t>(word);
        carry = word >> 32;
    }
    return product;
}

// pi = 16 arctan(1/5) - 4 arctan(1/239), to `fractionWords` words and a few
// more that absorb the rounding of the series.
Fixed pi(std::size_t fractionWords) {
    // The three guard words absorb each term's truncation; for 1042 fraction words the arithmetic
    // uses 1046 words.
    const std::size_t words = 1 + fractionWords + 3;
    Fixed result = times(arctanOfInverse(5, words), 16);
    addTo(result, times(arctanOfInverse(239, words), 4), true);
    return result;
}

TEST(BlowfishTables, AreTheHexadecimalDigitsOfPi) {
    constexpr std::size_t kBoxWords = 256;
    const std::size_t count = kBlowfishInitialP.size() + kBlowfishInitialS.size() * kBoxWords;
    ASSERT_EQ(count, 1042U);
    const Fixed digits = pi(count);
    ASSERT_EQ(digits[0], 3U);

    // Word 0 is the integer 3, so the tables start at word 1: P first, then the S boxes in order.
    std::size_t next = 1;
    for (std::size_t i = 0; i < kBlowfishInitialP.size(); ++i, ++next) {
        ASSERT_EQ(kBlowfishInitialP[i], digits[next]) << "P[" << i << "]";
    }
    for (std::size_t box = 0; box < kBlowfishInitialS.size(); ++box) {
        for (std::size_t i = 0; i < kBoxWords; ++i, ++next) {
            ASSERT_EQ(kBlowfishInitialS[box][i], digits[next]) << "S" << box << "[" << i << "]";
        }
    }
}

} // namespace
} // namespace tarvo
