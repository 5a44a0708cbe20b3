#pragma once

#include "platform/commands/PlatformCommand.h"

namespace tarvo::commands {

// The password-policy tool over the local directory, in the form the tool uses:
//   pwpolicy -u NAME -sethashtypes TYPE on|off
int pwpolicyMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace tarvo::commands
