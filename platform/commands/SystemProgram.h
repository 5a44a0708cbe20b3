#pragma once

#include <span>
#include <string>

namespace tarvo::commands {

// Runs the system's own program (the first of `candidates` that exists) with
// `args`, sharing our standard streams, and answers its exit status; 127
// when none exists or it could not start.
int runSystemProgram(std::span<const char* const> candidates, std::span<const std::string> args);

} // namespace tarvo::commands
