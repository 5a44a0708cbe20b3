#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace tarvo::commands {

// A process told apart from a later one that reuses its id: the id and the
// start time the kernel records for it (in clock ticks since boot).
struct ProcessIdentity {
    pid_t pid = 0;
    std::uint64_t startTime = 0;

    // The identity of the running process `pid`, or nothing when there is
    // none. A parent names its own child that may have ended already (a
    // zombie, not reaped yet) with `evenIfEnded`.
    static std::optional<ProcessIdentity> of(pid_t pid, bool evenIfEnded = false);

    // True while this very process exists (a zombie that is not reaped yet
    // counts as gone).
    bool alive() const;

    // The uid the process runs as (the real uid), or nothing when it is gone.
    std::optional<uid_t> uid() const;
};

} // namespace tarvo::commands
