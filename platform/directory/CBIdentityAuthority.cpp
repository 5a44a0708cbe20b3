/*
 * Lists the machine's people by filtering passwd under the system root by the uid range from
 * login.defs and by the user's shell. Each entry kept becomes a CBIdentity.
 */
#include "platform/directory/CBIdentityAuthority.h"

#include "platform/directory/UserDatabase.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::directory {

namespace {

constexpr std::size_t kMaxFile = 16 * 1024 * 1024;

std::string readText(std::string_view absolutePath) {
    auto bytes = Files::readAll(SystemRoot::resolve(absolutePath), kMaxFile);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Only the shell's file name is judged, so /usr/sbin/nologin and /bin/false both mean no login; an
// empty shell does too.
bool isLoginShell(const std::string& shell) {
    if (shell.empty()) {
        return false;
    }
    auto name = std::filesystem::path(shell).filename().string();
    return name != "nologin" && name != "false";
}

} // namespace

std::vector<CBIdentity> CBIdentityAuthority::visibleUsers() {
    std::string loginDefs = readText("/etc/login.defs");
    long uidMin = UserDatabase::loginDefsNumber(loginDefs, "UID_MIN").value_or(1000);
    long uidMax = UserDatabase::loginDefsNumber(loginDefs, "UID_MAX").value_or(60000);
    std::vector<CBIdentity> users;
    for (const auto& entry : UserDatabase::parsePasswd(readText("/etc/passwd"))) {
        // Both bounds are inclusive: with the defaults, uids 1000 and 60000 are kept and 999 is
        // not.
        if (static_cast<long>(entry.uid) >= uidMin && static_cast<long>(entry.uid) <= uidMax &&
            isLoginShell(entry.shell)) {
            users.push_back(
                {entry.name, entry.uid, entry.gecos.substr(0, entry.gecos.find(',')), entry.home});
        }
    }
    return users;
}

} // namespace tarvo::directory
