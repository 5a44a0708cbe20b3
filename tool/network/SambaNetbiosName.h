#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::tool {

class CommandRunner;

// Samba's effective NetBIOS name, as its own configuration checker reports it
// for the machine's smb.conf ("/etc/samba/smb.conf" under the system root).
class SambaNetbiosName {
public:
    // The checker's command line for `configPath`.
    static std::vector<std::string> commandLine(const std::string& configPath);

    // The name in the checker's output (its last non-empty line; the lines
    // before it are the checker's remarks on loading), or nothing.
    static std::optional<std::string> parse(std::string_view output);

    // Runs the checker; nothing when it fails or prints no name.
    static std::optional<std::string> current(CommandRunner& runner);
};

} // namespace tarvo::tool
