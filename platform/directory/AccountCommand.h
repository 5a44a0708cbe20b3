#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace tarvo::directory {

// Runs one of the system's account programs (useradd, groupadd, usermod,
// userdel, groupdel) as an argument vector and answers its exit status; an
// error means it could not be started. The tool hands in its own command
// runner; the platform's command stand-ins use spawnAccountCommand.
using AccountCommand = std::function<Result<int>(const std::vector<std::string>& argv)>;

// Starts argv[0] (an absolute path) as a child process with the caller's
// environment and standard streams, and waits for it.
Result<int> spawnAccountCommand(const std::vector<std::string>& argv);

} // namespace tarvo::directory
