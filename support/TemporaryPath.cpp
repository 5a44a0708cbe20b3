/*
 * Builds "Tarvo", then four random letters or digits, then mkstemp's six, and creates that file
 * atomically. It widens the file's mode, resolves its path and returns it. If widening or
 * resolving fails, it deletes the file again.
 */
#include "support/TemporaryPath.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::support {

std::optional<std::string> temporaryPath() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    // mkstemp replaces six characters; the other four of the ten are drawn here.
    constexpr std::string_view kAlphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[4] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        return std::nullopt;
    }
    path += "/Tarvo";
    for (unsigned char byte : random) {
        // Each byte maps to byte % 62, so byte 200 gives index 14, 'o'.
        path += kAlphabet[byte % kAlphabet.size()];
    }
    path += "XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        return std::nullopt;
    }
    // fchmod is not subject to the umask, so the full 0666 applies; the descriptor is closed
    // whether or not it succeeded.
    bool madeShared = fchmod(fd, 0666) == 0;
    close(fd);
    char resolved[PATH_MAX];
    if (!madeShared || realpath(path.c_str(), resolved) == nullptr) {
        unlink(path.c_str());
        return std::nullopt;
    }
    return std::string(resolved);
}

} // namespace tarvo::support
