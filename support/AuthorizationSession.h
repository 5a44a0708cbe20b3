#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo::support {

// The administrator rights of one process. The right is granted when the
// process is root already, or when it can elevate: through pkexec (which asks
// the user, so only when interaction is allowed), else through `sudo -n`
// (cached or password-less rights). The external form is a 32-byte token of
// our own that carries the grant to another process of the same user.
class AuthorizationSession {
public:
    enum class Elevation : std::uint8_t { None = 0, AlreadyRoot = 1, Pkexec = 2, Sudo = 3 };
    static constexpr std::size_t kExternalFormSize = 32;
    using ExternalForm = std::array<std::uint8_t, kExternalFormSize>;

    // An authorization with no rights.
    static std::unique_ptr<AuthorizationSession> create();

    // The authorization that `form` describes, or null when it is no token of
    // ours. A grant made for another user does not carry over.
    static std::unique_ptr<AuthorizationSession> createFromExternalForm(const ExternalForm& form);

    ExternalForm externalForm() const;

    // Grants the administrator right unless it is granted already; true when
    // the right is held afterwards.
    bool copyRights(bool allowInteraction);

    Elevation elevation() const { return elevation_; }

    // Forgets the grant; with `destroyRights` also drops what it was based on.
    void free(bool destroyRights);

    // The command line that runs `tool` with root rights under the current
    // grant, or nothing without one. A system root chosen by TARVO_ROOT is
    // passed on, since the elevators start programs with a clean environment.
    std::optional<std::vector<std::string>>
    privilegedCommand(const std::filesystem::path& tool) const;

private:
    explicit AuthorizationSession(Elevation elevation) : elevation_(elevation) {}
    Elevation elevation_;
};

} // namespace tarvo::support
