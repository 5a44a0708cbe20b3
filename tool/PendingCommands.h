#pragma once

namespace tarvo::tool {

class ToolContext;

// Placeholders for the commands whose handlers are not built yet: each logs
// that the command is not available and answers NO. One per command, so
// that each is replaced on its own.
namespace pending {
bool removeShare(ToolContext& context);
bool removeAllShares(ToolContext& context);
bool notifyOfNewShares(ToolContext& context);
bool wifiCardPresent(ToolContext& context);
bool wifiJoinNetwork(ToolContext& context);
bool wifiRemoveNetwork(ToolContext& context);
bool wifiRemoveMultiple(ToolContext& context);
} // namespace pending

} // namespace tarvo::tool
