/*
 * Takes the requesting uid from pkexec's variable first, then from sudo's, and only when the
 * process is wholly root. Adopting that uid sets the real ids while keeping the effective and
 * saved ids root.
 */
#include "tool/RequestingUser.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace tarvo::tool {

std::optional<uid_t> RequestingUser::fromElevator() {
    if (getuid() != 0 || geteuid() != 0) {
        return std::nullopt;
    }
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
        const char* text = std::getenv(name);
        if (text == nullptr) {
            continue;
        }
        const char* end = text + std::strlen(text);
        uid_t uid = 0;
        auto [rest, error] = std::from_chars(text, end, uid);
        // An empty value, a value with trailing characters, or uid 0 is skipped, and the next
        // variable is tried.
        if (error == std::errc() && rest == end && uid != 0) {
            return uid;
        }
    }
    return std::nullopt;
}

bool RequestingUser::adopt(uid_t uid) {
    if (const passwd* entry = getpwuid(uid); entry != nullptr) {
        // A uid with no passwd entry keeps the current groups and is still adopted.
        if (setresgid(entry->pw_gid, 0, 0) != 0) {
            return false;
        }
    }
    return setresuid(uid, 0, 0) == 0;
}

} // namespace tarvo::tool
