#include "support/AuthorizationSession.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/SearchPath.h"

extern char** environ;

namespace tarvo::support {

namespace {

// Token layout: bytes 0-3 hold the magic, byte 4 the version, byte 5 the elevation, bytes 6-7 stay
// zero, bytes 8-11 hold the real uid in host byte order, and bytes 12-31 are random.
constexpr std::array<std::uint8_t, 4> kMagic = {'T', 'R', 'V', 'a'};
constexpr std::uint8_t kVersion = 1;

// Null when the program is in none of the search-path folders.
std::optional<std::string> findOnPath(std::string_view program) {
    auto found = findExecutable(program, searchPathFolders());
    return found ? std::optional<std::string>(found->string()) : std::nullopt;
}

// True when `sudo -n true` succeeds: the user may run commands as root now,
// without being asked for a password.
bool sudoWithoutPrompt(const std::string& sudo) {
    // -n makes sudo fail instead of prompting. All three standard streams go to /dev/null, so sudo
    // can neither ask on the terminal nor print to it. posix_spawn does not search PATH, so
    // argv[0] must be the full path that findOnPath found.
    const char* argv[] = {sudo.c_str(), "-n", "true", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return false;
    }
    int status = 0;
    // waitpid is retried after EINTR, and any other failure counts as no rights. Only a normal
    // exit with status 0 grants the right.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::unique_ptr<AuthorizationSession> AuthorizationSession::create() {
    return std::unique_ptr<AuthorizationSession>(new AuthorizationSession(Elevation::None));
}

std::unique_ptr<AuthorizationSession>
AuthorizationSession::createFromExternalForm(const ExternalForm& form) {
    // Tokens are refused when the magic differs, the version is not 1, or the elevation byte is
    // above Sudo (3). The random bytes are not checked.
    if (!std::equal(kMagic.begin(), kMagic.end(), form.begin()) || form[4] != kVersion ||
        form[5] > static_cast<std::uint8_t>(Elevation::Sudo)) {
        return nullptr;
    }
    std::uint32_t uid = 0;
    std::memcpy(&uid, form.data() + 8, sizeof uid);
    // A token made under another real uid is still accepted, but it carries no rights.
    auto elevation = uid == getuid() ? static_cast<Elevation>(form[5]) : Elevation::None;
    return std::unique_ptr<AuthorizationSession>(new AuthorizationSession(elevation));
}

AuthorizationSession::ExternalForm AuthorizationSession::externalForm() const {
    ExternalForm form{};
    std::copy(kMagic.begin(), kMagic.end(), form.begin());
    form[4] = kVersion;
    form[5] = static_cast<std::uint8_t>(elevation_);
    std::uint32_t uid = getuid();
    std::memcpy(form.data() + 8, &uid, sizeof uid);
    // The rest is a nonce, so that no two tokens are alike.
    std::size_t filled = 12;
    // getrandom is retried after short reads. If it fails, the loop stops and the remaining bytes
    // stay zero.
    while (filled < form.size()) {
        ssize_t count = getrandom(form.data() + filled, form.size() - filled, 0);
        if (count <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    return form;
}

// An effective uid of 0 always wins. An existing Pkexec or Sudo grant is kept without a new check.
// pkexec is chosen as soon as it is found, without being run, and only when interaction is
// allowed. sudo must pass a live `sudo -n true`. When nothing applies, even an earlier AlreadyRoot
// grant is cleared and false is returned.
bool AuthorizationSession::copyRights(bool allowInteraction) {
    if (geteuid() == 0) {
        elevation_ = Elevation::AlreadyRoot;
        return true;
    }
    if (elevation_ == Elevation::Pkexec || elevation_ == Elevation::Sudo) {
        return true;
    }
    if (auto pkexec = findOnPath("pkexec"); pkexec && allowInteraction) {
        elevation_ = Elevation::Pkexec;
        return true;
    }
    if (auto sudo = findOnPath("sudo"); sudo && sudoWithoutPrompt(*sudo)) {
        elevation_ = Elevation::Sudo;
        return true;
    }
    elevation_ = Elevation::None;
    return false;
}

void AuthorizationSession::free(bool destroyRights) {
    (void)destroyRights; // No credentials are cached on our side beyond the grant itself.
    elevation_ = Elevation::None;
}

// Example: with a Sudo grant and TARVO_ROOT=/tmp/r, the tool /opt/t gives [sudo's path, "-n",
// "/usr/bin/env", "TARVO_ROOT=/tmp/r", "/opt/t"]. With AlreadyRoot it gives just ["/opt/t"]. The
// elevator is looked up again here, so one that has left the search path gives null. An empty
// TARVO_ROOT is not passed on.
std::optional<std::vector<std::string>>
AuthorizationSession::privilegedCommand(const std::filesystem::path& tool) const {
    std::vector<std::string> command;
    if (elevation_ == Elevation::None) {
        return std::nullopt;
    }
    if (elevation_ == Elevation::AlreadyRoot) {
        return std::vector<std::string>{tool.string()};
    }
    auto elevator = findOnPath(elevation_ == Elevation::Pkexec ? "pkexec" : "sudo");
    if (!elevator) {
        return std::nullopt;
    }
    command.push_back(*elevator);
    if (elevation_ == Elevation::Sudo) {
        command.emplace_back("-n");
    }
    if (const char* root = std::getenv("TARVO_ROOT"); root != nullptr && *root != '\0') {
        command.emplace_back("/usr/bin/env");
        command.push_back(std::string("TARVO_ROOT=") + root);
    }
    command.push_back(tool.string());
    return command;
}

} // namespace tarvo::support
