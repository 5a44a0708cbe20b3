#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tarvo::tool {

class ToolContext;

// A command's handler computes the verdict that goes to the result file.
using CommandHandler = bool (*)(ToolContext& context);

// The tool's commands in dispatch order; the names are those of the shared
// command list (support/ToolCommands.h), compared exactly.
class CommandTable {
public:
    // The handler of the first command named exactly `name`, or nothing.
    static std::optional<CommandHandler> find(std::string_view name);

    // Runs the command that the instructions name; a missing or unknown
    // command answers NO without doing anything.
    static bool dispatch(ToolContext& context);

    static std::span<const CommandHandler> handlers();
};

// Handlers whose whole behaviour is the tool's own.
namespace handlers {
// May walk a large folder tree, so it stops the watchdog before it starts.
bool setFilePermissions(ToolContext& context);
} // namespace handlers

} // namespace tarvo::tool
