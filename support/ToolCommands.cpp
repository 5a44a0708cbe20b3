#include "support/ToolCommands.h"

namespace tarvo::support {

namespace {

using K = ToolKeyKind;
namespace Key = ToolKeys;

constexpr ToolKeySpec kNone[] = {{"", K::String}};
constexpr ToolKeySpec kShare[] = {{Key::kShareName, K::String}};
constexpr ToolKeySpec kLevel[] = {{Key::kNewLoggingLevel, K::Integer}};
constexpr ToolKeySpec kPmset[] = {{Key::kPmsetOptions, K::String}};
constexpr ToolKeySpec kFile[] = {{Key::kFilePath, K::String}};
constexpr ToolKeySpec kPermissions[] = {{Key::kFilePath, K::String},
                                        {Key::kDoAddPermissions, K::Boolean},
                                        {Key::kDoIncludeEnclosure, K::Boolean}};
constexpr ToolKeySpec kSourceDestination[] = {{Key::kSourcePath, K::String},
                                              {Key::kDestinationPath, K::String}};
constexpr ToolKeySpec kSsid[] = {{Key::kSsid, K::String}};
constexpr ToolKeySpec kSsidList[] = {{Key::kSsid, K::StringList}};
constexpr ToolKeySpec kShareAndFile[] = {{Key::kShareName, K::String}, {Key::kFilePath, K::String}};

constexpr std::span<const ToolKeySpec> none() {
    return std::span(kNone).first(0);
}

constexpr std::array<ToolCommandSpec, 25> kCommands = {{
    {"get login info", none()},
    {"remove share", kShare},
    {"remove all shares", none()},
    {"notify of new shares", none()},
    {"set logging level", kLevel},
    {"delete Tarvo accounts", none()},
    {"remove tarvo directories", none()},
    {"update power management", kPmset},
    {"set file permissions", kPermissions},
    {"trash file", kFile},
    {"remove file", kFile},
    {"copy file", kSourceDestination},
    {"move file", kSourceDestination},
    {"replace item", kSourceDestination},
    {"uninstall smb launchd task", none()},
    {"set NTLMv1 on", none()},
    {"set NTLMv1 off", none()},
    {"wifi card present", none()},
    {"wifi join network", kSsid},
    {"wifi remove network", kSsid},
    {"wifi remove multiple", kSsidList},
    {"add server share", kShareAndFile},
    {"remove server share", kShare},
    {"uninstall server", none()},
    {"upgrade server", kFile},
}};

} // namespace

std::span<const ToolCommandSpec> toolCommands() {
    return kCommands;
}

const ToolCommandSpec* findToolCommand(std::string_view name) {
    for (const auto& command : kCommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

} // namespace tarvo::support
