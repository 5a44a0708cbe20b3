#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace tarvo::tool {

class CommandRunner;

// Samba's effective value of one parameter, as its own configuration checker
// reports it for an smb.conf ("testparm -s --parameter-name=NAME FILE").
class SambaParameter {
public:
    // The domain of the error for a checker that ran and failed.
    static constexpr const char* kErrorDomain = "SambaParameter";

    // The checker's argument vector for `name` in `configPath`.
    static std::vector<std::string> commandLine(std::string_view name,
                                                const std::string& configPath);

    // The value in the checker's output: its last non-empty line, trimmed
    // (the lines before it are the checker's remarks on loading), or nothing.
    static std::optional<std::string> parse(std::string_view output);

    // Runs the checker through `runner`. An error when it cannot start or
    // answers a non-zero status; nothing when it prints no value.
    static Result<std::optional<std::string>> read(CommandRunner& runner, std::string_view name,
                                                   const std::string& configPath);
};

} // namespace tarvo::tool
