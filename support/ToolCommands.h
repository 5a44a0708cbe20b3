#pragma once

#include <array>
#include <span>
#include <string_view>

namespace tarvo::support {

// The privileged tool's instruction keys and command names, shared by the
// tool, which dispatches on them, and by its clients, which build requests.
namespace ToolKeys {
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kResultPath = "result path";
inline constexpr std::string_view kOutputPath = "output path";
inline constexpr std::string_view kShareName = "share name";
inline constexpr std::string_view kNewLoggingLevel = "new logging level";
inline constexpr std::string_view kPmsetOptions = "pmset options";
inline constexpr std::string_view kFilePath = "file path";
inline constexpr std::string_view kDoAddPermissions = "do add permissions";
inline constexpr std::string_view kDoIncludeEnclosure = "do include enclosure";
inline constexpr std::string_view kSourcePath = "source path";
inline constexpr std::string_view kDestinationPath = "destination path";
inline constexpr std::string_view kSsid = "ssid";
} // namespace ToolKeys

namespace ToolResults {
inline constexpr std::string_view kOk = "tool result ok";
inline constexpr std::string_view kFail = "tool result fail";
} // namespace ToolResults

// How a client encodes a key's value in the instruction dictionary.
enum class ToolKeyKind { String, Integer, Boolean, StringList };

struct ToolKeySpec {
    std::string_view name;
    ToolKeyKind kind;
};

struct ToolCommandSpec {
    std::string_view name;
    std::span<const ToolKeySpec> keys;
};

// The 25 commands in the tool's dispatch order, each with the keys it reads
// (besides the result and output paths).
std::span<const ToolCommandSpec> toolCommands();

// The command named exactly `name` (letter case matters), or null.
const ToolCommandSpec* findToolCommand(std::string_view name);

} // namespace tarvo::support
