#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace tarvo::tool {

class CommandRunner;
class WatchdogTimer;

// What a command handler works with: the decoded instructions, the run's
// watchdog and the runner for command lines.
class ToolContext {
public:
    ToolContext(PlistValue::Dictionary instructions, WatchdogTimer& watchdog,
                CommandRunner& runner);

    const PlistValue::Dictionary& instructions() const { return instructions_; }
    WatchdogTimer& watchdog() { return watchdog_; }
    CommandRunner& runner() { return runner_; }

    // The string under `key`, or nothing when it is absent or not a string.
    std::optional<std::string> string(std::string_view key) const;

    // The integer under `key`, read from a number or from a string's leading
    // digits; nothing when it is absent or holds none.
    std::optional<std::int64_t> integer(std::string_view key) const;

    // The boolean under `key`: a boolean or a number (non-zero is true);
    // `fallback` when absent or of another type.
    bool boolean(std::string_view key, bool fallback) const;

    // The strings under `key`: a list of strings, or one string as a list.
    std::vector<std::string> strings(std::string_view key) const;

private:
    PlistValue::Dictionary instructions_;
    WatchdogTimer& watchdog_;
    CommandRunner& runner_;
};

} // namespace tarvo::tool
