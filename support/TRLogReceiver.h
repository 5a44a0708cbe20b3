#pragma once

#include <string_view>

namespace tarvo::support {

// Anything that takes the facade's log lines: the shared logger itself, and
// the optional additional logger a host program hands it.
class TRLogReceiver {
public:
    virtual ~TRLogReceiver() = default;

    // `caller` names the sender and is not printed; `level` is one of
    // TRLogger's levels.
    virtual void log(const void* caller, int level, std::string_view message) = 0;
};

} // namespace tarvo::support
