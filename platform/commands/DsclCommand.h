#pragma once

#include "platform/commands/PlatformCommand.h"

namespace tarvo::commands {

// The directory tool over the local directory, in the forms the tool uses:
//   dscl . -read /Users/NAME [ATTRIBUTE ...]   prints "Attribute: value ..." lines
//   dscl . passwd /Users/NAME PASSWORD         sets the user's password
int dsclMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace tarvo::commands
