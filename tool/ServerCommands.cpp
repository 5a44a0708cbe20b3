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

std::shared_ptr<ServerLogin>& installedLogin() {
    static std::shared_ptr<ServerLogin> login;
    return login;
}

ServerLogin& login() {
    auto& login = installedLogin();
    if (!login) {
        login = std::make_shared<ShareLoginServerLogin>();
    }
    return *login;
}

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
    if (!name) {
        return missing(support::ToolKeys::kShareName);
    }
    if (!path) {
        return missing(support::ToolKeys::kFilePath);
    }
    LibraryServerInstallation installation(context.runner(), login());
    return ServerShareList(installation).addServerShare(*name, *path);
}

bool removeServerShare(ToolContext& context) {
    const auto name = context.string(support::ToolKeys::kShareName);
    if (!name) {
        return missing(support::ToolKeys::kShareName);
    }
    LibraryServerInstallation installation(context.runner(), login());
    return ServerShareList(installation).removeServerShare(*name);
}

bool uninstallServer(ToolContext& context) {
    LibraryServerInstallation installation(context.runner(), login());
    return ServerShareList(installation).uninstallLibraryServer();
}

bool upgradeServer(ToolContext& context) {
    LibraryServerInstallation installation(context.runner(), login());
    const auto bundle = context.string(support::ToolKeys::kFilePath);
    return installation.upgradeLibraryServer(bundle ? std::optional<std::filesystem::path>(*bundle)
                                                    : std::nullopt);
}

bool uninstallSmbLaunchdTask(ToolContext& context) {
    LibraryServerInstallation installation(context.runner(), login());
    return installation.uninstallLaunchdTask();
}

} // namespace tarvo::tool::server
