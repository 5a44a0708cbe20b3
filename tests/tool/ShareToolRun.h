#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace tarvo::tool {

// What one run of the real shareTool left: its wait status, the result
// file ("untouched" when the tool never wrote it) and its console.
struct ShareToolOutcome {
    std::optional<int> status;
    std::string result;
    std::string console;

    bool exitedWith(int code) const;
};

// Runs the built shareTool with one instruction dictionary, under the
// current system root (TARVO_ROOT), with `home` as HOME. With
// `requestingUser` the tool takes that uid as its real user, as a privileged
// launch would.
ShareToolOutcome runShareTool(PlistValue::Dictionary instructions, const std::string& home,
                              std::optional<uid_t> requestingUser = std::nullopt);

} // namespace tarvo::tool
