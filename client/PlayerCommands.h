#pragma once

#include <string>
#include <vector>

namespace tarvo::player {

// The commands of tarvo-player:
//   credentials --name N --pass P --write FILE
//   credentials --read FILE
//   sign URI --creds FILE
//   get URL --creds FILE [-o FILE] [--range A-B]
// Exit statuses: 0 success, 1 a failed request, 2 a usage error.
class PlayerCommands {
public:
    static int run(const std::vector<std::string>& args);
    static std::string usage();
};

} // namespace tarvo::player
