/*
 * Finds the account a job runs as: the named user, or "root" when none is given. Under the real
 * root "/" it asks the name service through getpwnam_r. Under another root it parses that root's
 * etc/passwd, read up to 16 MiB. Only an unnamed job under such a root falls back to a built-in
 * root account; any other miss is ENOENT.
 */
#include "platform/commands/JobAccount.h"

#include <cerrno>
#include <pwd.h>

#include "platform/directory/UserDatabase.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::commands {

Result<JobAccount> JobAccount::lookUp(const std::optional<std::string>& userName) {
    const std::string name = userName.value_or("root");
    if (SystemRoot::root() == "/") {
        passwd entry{};
        passwd* found = nullptr;
        // The strings in `entry` point into this buffer, so they are copied into the JobAccount
        // before returning. A buffer too small makes getpwnam_r fail, which ends in ENOENT.
        char buffer[4096];
        if (getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) == 0 &&
            found != nullptr) {
            return JobAccount{entry.pw_name, entry.pw_uid, entry.pw_gid,
                              entry.pw_dir != nullptr ? entry.pw_dir : "/"};
        }
    } else {
        auto text = Files::readAll(SystemRoot::resolve("/etc/passwd"), 16 * 1024 * 1024);
        if (text) {
            const std::string_view passwd(reinterpret_cast<const char*>(text->data()),
                                          text->size());
            for (const auto& entry : directory::UserDatabase::parsePasswd(passwd)) {
                if (entry.name == name) {
                    return JobAccount{entry.name, entry.uid, entry.gid, entry.home};
                }
            }
        }
        // The fallback applies only when no name was given; a named user missing from the file is
        // an error.
        if (!userName) {
            return JobAccount{"root", 0, 0, "/root"};
        }
    }
    return Error::posix(ENOENT, "no user named \"" + name + "\"");
}

} // namespace tarvo::commands
