#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace tarvo::commands {

// One stand-in for a command-line program the tool runs. It receives the
// arguments after the program's name and answers the exit status; usage
// errors and failures are written to `err` and answer a non-zero status.
using PlatformCommandMain = int (*)(std::span<const std::string> args, std::ostream& out,
                                    std::ostream& err);

struct PlatformCommand {
    std::string_view name;
    PlatformCommandMain main;
};

// Every stand-in of the multi-call program, by the name it is installed under.
std::span<const PlatformCommand> platformCommands();

// Runs the stand-in called `name`; 127 with a message when there is none.
int runPlatformCommand(std::string_view name, std::span<const std::string> args, std::ostream& out,
                       std::ostream& err);

} // namespace tarvo::commands
