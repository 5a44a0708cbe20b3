#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Result.h"

namespace tarvo::commands {

// The part of a launchd job file that the service managers act on: the
// label, the program and its arguments, the user it runs as, and whether it
// is kept alive and started when loaded.
struct LaunchdJob {
    std::string label;
    std::vector<std::string> programArguments;
    std::optional<std::string> userName;
    bool keepAlive = false;
    bool runAtLoad = false;

    // Reads a job file (XML or binary property list). A job needs a label
    // without "/" and a program given by an absolute path.
    static Result<LaunchdJob> read(const std::filesystem::path& jobFile);
    static Result<LaunchdJob> fromPlist(const PlistValue& plist);

    // The environment a job runs with beyond the account's own: the system
    // root when it is not "/", so that a sandboxed installation serves from
    // its own root, and the port override when one is set.
    static std::vector<std::pair<std::string, std::string>> passedEnvironment();
};

} // namespace tarvo::commands
