/*
 * Runs the library server's tool commands. Each handler reads its arguments from the tool context
 * and builds a server installation over the command runner and a login. It then hands the work to
 * the share list or to the installation. The login is the one installed through setServerLogin,
 * which is held in a process-wide slot, or else a share login account made fresh for each call.
 */
#include "tool/ServerCommands.h"

#include <string>

#include "support/TRLogger.h"
#include "support/ToolCommands.h"
#include "tool/LibraryServerInstallation.h"
#include "tool/ServerShareList.h"
#include "tool/ShareLoginServerLogin.h"
#include "tool/ToolContext.h"

namespace tarvo::tool::server {

namespace {

// A function-local static, so the slot exists on first use whatever the order of static
// initialisation; it stays empty until setServerLogin fills it.
std::shared_ptr<ServerLogin>& installedLogin() {
    static std::shared_ptr<ServerLogin> login;
    return login;
}

// The login that tests put in place, else the share login account.
class LoginFor {
public:
    explicit LoginFor(CommandRunner& runner) : account_(runner) {}
    // The account member is built either way. An installed login wins over it while the slot is
    // non-empty, and passing null to setServerLogin brings the account back.
    ServerLogin& get() { return installedLogin() ? *installedLogin() : account_; }

private:
    ShareLoginServerLogin account_;
};

// Logs the absent key and returns false, so a handler can end with a plain return of this call.
bool missing(std::string_view key) {
    support::TRLogger::sharedLogger().log(nullptr, support::TRLogger::kError,
                                          "missing \"" + std::string(key) + "\"");
    return false;
}

} // namespace

void setServerLogin(std::shared_ptr<ServerLogin> serverLogin) {
    installedLogin() = std::move(serverLogin);
}

bool addServerShare(ToolContext& context) {
    const auto name = context.string(support::ToolKeys::kShareName);
    const auto path = context.string(support::ToolKeys::kFilePath);
    // The name is checked first, so when both keys are absent only the share name is reported.
    if (!name) {
        return missing(support::ToolKeys::kShareName);
    }
    if (!path) {
        return missing(support::ToolKeys::kFilePath);
    }
    // Declared before the installation, so the login it hands over lives for as long as the
    // installation does within this handler.
    LoginFor login(context.runner());
    LibraryServerInstallation installation(context.runner(), login.get());
    return ServerShareList(installation).addServerShare(*name, *path);
}

bool removeServerShare(ToolContext& context) {
    const auto name = context.string(support::ToolKeys::kShareName);
    if (!name) {
        return missing(support::ToolKeys::kShareName);
    }
    LoginFor login(context.runner());
    LibraryServerInstallation installation(context.runner(), login.get());
    return ServerShareList(installation).removeServerShare(*name);
}

bool uninstallServer(ToolContext& context) {
    LoginFor login(context.runner());
    LibraryServerInstallation installation(context.runner(), login.get());
    return ServerShareList(installation).uninstallLibraryServer();
}

bool upgradeServer(ToolContext& context) {
    LoginFor login(context.runner());
    LibraryServerInstallation installation(context.runner(), login.get());
    const auto bundle = context.string(support::ToolKeys::kFilePath);
    // The bundle path is optional: an absent file path is passed on as nullopt rather than failing
    // the command.
    return installation.upgradeLibraryServer(bundle ? std::optional<std::filesystem::path>(*bundle)
                                                    : std::nullopt);
}

bool uninstallSmbLaunchdTask(ToolContext& context) {
    LoginFor login(context.runner());
    LibraryServerInstallation installation(context.runner(), login.get());
    return installation.uninstallLaunchdTask();
}

} // namespace tarvo::tool::server
