#pragma once

#include <array>
#include <cstdint>

namespace tarvo {

// The cipher's published initial subkeys and S-boxes, which every key
// schedule starts from.
extern const std::array<std::uint32_t, 18> kBlowfishInitialP;
extern const std::array<std::array<std::uint32_t, 256>, 4> kBlowfishInitialS;

} // namespace tarvo
