#pragma once

namespace tarvo::tool {

class ToolContext;

// The Wi-Fi commands, on the machine's NetworkManager. Without it every one
// answers NO and changes nothing.
namespace wifiCommands {
bool cardPresent(ToolContext& context);
// "ssid": the network to join.
bool joinNetwork(ToolContext& context);
// "ssid": the network to forget (by the name's part before its first ".").
bool removeNetwork(ToolContext& context);
// "ssid": the list of networks to forget.
bool removeMultiple(ToolContext& context);
} // namespace wifiCommands

} // namespace tarvo::tool
