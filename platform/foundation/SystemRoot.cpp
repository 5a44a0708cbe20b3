/*
 * Places fixed system paths under a root read from TARVO_ROOT on every call, and finds the user's
 * home folder for tilde paths, which stay outside that root.
 */
#include "platform/foundation/SystemRoot.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tarvo {

std::filesystem::path SystemRoot::root() {
    const char* value = std::getenv("TARVO_ROOT");
    if (value == nullptr || *value == '\0') {
        return "/";
    }
    return value;
}

std::filesystem::path SystemRoot::resolve(std::string_view absolutePath) {
    // Leading slashes are stripped because operator/ with an absolute right side would drop the
    // root: with root "/tmp/r", "/etc/passwd" becomes "/tmp/r/etc/passwd".
    while (!absolutePath.empty() && absolutePath.front() == '/') {
        absolutePath.remove_prefix(1);
    }
    return root() / absolutePath;
}

std::filesystem::path SystemRoot::homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    // Without HOME, the effective user's password entry is used, and "/" when there is none.
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path SystemRoot::expandTilde(std::string_view path) {
    if (path == "~") {
        return homeDirectory();
    }
    if (path.starts_with("~/")) {
        // More slashes after the tilde would make the rest an absolute path,
        // which operator/ would put in place of the home folder.
        path.remove_prefix(1);
        while (!path.empty() && path.front() == '/') {
            path.remove_prefix(1);
        }
        return homeDirectory() / path;
    }
    // Every other form, including "~name/...", is returned unchanged.
    return path;
}

} // namespace tarvo
