#include "platform/commands/JobAccount.h"

#include <cerrno>
#include <cstdio>
#include <pwd.h>

#include "platform/foundation/SystemRoot.h"

namespace tarvo::commands {

namespace {

JobAccount fromEntry(const passwd& entry) {
    return JobAccount{entry.pw_name, entry.pw_uid, entry.pw_gid,
                      entry.pw_dir != nullptr ? entry.pw_dir : "/"};
}

} // namespace

Result<JobAccount> JobAccount::lookUp(const std::optional<std::string>& userName) {
    const std::string name = userName.value_or("root");
    if (SystemRoot::root() == "/") {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) == 0 &&
            found != nullptr) {
            return fromEntry(entry);
        }
    } else {
        const auto path = SystemRoot::resolve("/etc/passwd");
        if (std::FILE* file = std::fopen(path.c_str(), "re")) {
            std::optional<JobAccount> account;
            passwd entry{};
            passwd* read = nullptr;
            char buffer[4096];
            while (fgetpwent_r(file, &entry, buffer, sizeof buffer, &read) == 0) {
                if (name == entry.pw_name) {
                    account = fromEntry(entry);
                    break;
                }
            }
            std::fclose(file);
            if (account) {
                return *account;
            }
        }
        if (!userName) {
            return JobAccount{"root", 0, 0, "/root"};
        }
    }
    return Error::posix(ENOENT, "no user named \"" + name + "\"");
}

} // namespace tarvo::commands
