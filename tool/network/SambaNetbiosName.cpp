#include "tool/network/SambaNetbiosName.h"

#include "platform/foundation/SystemRoot.h"
#include "tool/CommandRunner.h"

namespace tarvo::tool {

namespace {

constexpr std::string_view kSpace = " \t\r";

std::string_view trimmed(std::string_view text) {
    auto start = text.find_first_not_of(kSpace);
    if (start == std::string_view::npos) {
        return {};
    }
    auto end = text.find_last_not_of(kSpace);
    return text.substr(start, end - start + 1);
}

} // namespace

std::vector<std::string> SambaNetbiosName::commandLine(const std::string& configPath) {
    return {"testparm", "-s", "--parameter-name=netbios name", configPath};
}

std::optional<std::string> SambaNetbiosName::parse(std::string_view output) {
    while (!output.empty()) {
        auto cut = output.find_last_of('\n', output.size() - 1);
        std::string_view line = cut == std::string_view::npos ? output : output.substr(cut + 1);
        output = cut == std::string_view::npos ? std::string_view() : output.substr(0, cut);
        if (auto name = trimmed(line); !name.empty()) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

std::optional<std::string> SambaNetbiosName::current(CommandRunner& runner) {
    auto config = SystemRoot::resolve("/etc/samba/smb.conf");
    auto outcome = runner.run(commandLine(config.string()));
    if (!outcome || outcome->status != 0) {
        return std::nullopt;
    }
    return parse(outcome->output);
}

} // namespace tarvo::tool
