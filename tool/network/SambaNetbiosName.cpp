/*
 * Fixes the parameter name "netbios name" onto SambaParameter's command line, parsing and reading;
 * `current` also fixes the machine's smb.conf resolved under the system root.
 */
#include "tool/network/SambaNetbiosName.h"

#include "platform/foundation/SystemRoot.h"
#include "tool/sharing/SambaParameter.h"

namespace tarvo::tool {

namespace {

constexpr std::string_view kParameter = "netbios name";

} // namespace

std::vector<std::string> SambaNetbiosName::commandLine(const std::string& configPath) {
    return SambaParameter::commandLine(kParameter, configPath);
}

std::optional<std::string> SambaNetbiosName::parse(std::string_view output) {
    return SambaParameter::parse(output);
}

std::optional<std::string> SambaNetbiosName::current(CommandRunner& runner) {
    auto name = SambaParameter::read(runner, kParameter,
                                     SystemRoot::resolve("/etc/samba/smb.conf").string());
    // A failed run and a run that printed no value both become nothing here; the error is neither
    // logged nor returned.
    return name ? name.value() : std::nullopt;
}

} // namespace tarvo::tool
