#pragma once

#include <cstdint>

namespace tarvo::test {

// A loopback TCP port that nobody listens on right now.
std::uint16_t freeLoopbackPort();

// True when something accepts connections on the loopback port.
bool loopbackPortAccepts(std::uint16_t port);

} // namespace tarvo::test
