/*
 * Declares the key lists each tool command reads and the command table in dispatch order, and
 * answers lookups over it. Each command's keys are a span over one of the constexpr arrays here,
 * so both the specs and the spans stay valid for the whole program. Commands that read the same
 * keys share one array, as "remove share" and "remove server share" share kShare.
 */
#include "support/ToolCommands.h"

namespace tarvo::support {

namespace {

using K = ToolKeyKind;
namespace Key = ToolKeys;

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

// The size in the template must track the list, since more than 25 initializers fail to compile;
// commands that read no keys get an empty span from {}.
constexpr std::array<ToolCommandSpec, 25> kCommands = {{
    {"get login info", {}},
    {"remove share", kShare},
    {"remove all shares", {}},
    {"notify of new shares", {}},
    {"set logging level", kLevel},
    {"delete Tarvo accounts", {}},
    {"remove tarvo directories", {}},
    {"update power management", kPmset},
    {"set file permissions", kPermissions},
    {"trash file", kFile},
    {"remove file", kFile},
    {"copy file", kSourceDestination},
    {"move file", kSourceDestination},
    {"replace item", kSourceDestination},
    {"uninstall smb launchd task", {}},
    {"set NTLMv1 on", {}},
    {"set NTLMv1 off", {}},
    {"wifi card present", {}},
    {"wifi join network", kSsid},
    {"wifi remove network", kSsid},
    {"wifi remove multiple", kSsidList},
    {"add server share", kShareAndFile},
    {"remove server share", kShare},
    {"uninstall server", {}},
    {"upgrade server", kFile},
}};

} // namespace

std::span<const ToolCommandSpec> toolCommands() {
    return kCommands;
}

// A linear scan in table order using exact byte comparison; the returned pointer points into the
// static table and stays valid for the program's life.
const ToolCommandSpec* findToolCommand(std::string_view name) {
    for (const auto& command : kCommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

} // namespace tarvo::support
