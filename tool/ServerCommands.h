#pragma once

#include <memory>

namespace tarvo::tool {

class ServerLogin;
class ToolContext;

// The handlers of the library server's commands: "add server share",
// "remove server share", "uninstall server", "upgrade server" and
// "uninstall smb launchd task".
namespace server {
bool addServerShare(ToolContext& context);
bool removeServerShare(ToolContext& context);
bool uninstallServer(ToolContext& context);
bool upgradeServer(ToolContext& context);
bool uninstallSmbLaunchdTask(ToolContext& context);

// The share login account the handlers use; tests put their own in place.
void setServerLogin(std::shared_ptr<ServerLogin> login);
} // namespace server

} // namespace tarvo::tool
