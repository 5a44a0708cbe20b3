#pragma once

namespace tarvo::tool {

class ToolContext;

// Placeholders for the commands whose handlers are not built yet: each logs
// that the command is not available and answers NO. One per command, so
// that each is replaced on its own.
namespace pending {
bool getLoginInfo(ToolContext& context);
bool deleteTarvoAccounts(ToolContext& context);
bool removeTarvoDirectories(ToolContext& context);
bool updatePowerManagement(ToolContext& context);
bool setFilePermissions(ToolContext& context);
bool trashFile(ToolContext& context);
bool removeFile(ToolContext& context);
bool copyFile(ToolContext& context);
bool moveFile(ToolContext& context);
bool replaceItem(ToolContext& context);
bool uninstallSmbLaunchdTask(ToolContext& context);
bool setNtlmV1On(ToolContext& context);
bool setNtlmV1Off(ToolContext& context);
bool wifiCardPresent(ToolContext& context);
bool wifiJoinNetwork(ToolContext& context);
bool wifiRemoveNetwork(ToolContext& context);
bool wifiRemoveMultiple(ToolContext& context);
bool addServerShare(ToolContext& context);
bool removeServerShare(ToolContext& context);
bool uninstallServer(ToolContext& context);
bool upgradeServer(ToolContext& context);
} // namespace pending

} // namespace tarvo::tool
