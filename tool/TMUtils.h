#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace tarvo::tool {

class CommandRunner;

// Read-only checks of the sharing, firewall and NTLMv1 settings. The
// "_check" operations answer 1 (enabled), -1 (disabled) or 0 (cannot tell).
class TMUtils {
public:
    using Clock = std::chrono::steady_clock;

    static std::int8_t _checkDisableInPath(const std::filesystem::path& path);
    static std::int8_t _checkDisableInPlist(const std::filesystem::path& path);
    static std::int8_t _checkDiskSharingEnabledInPlist(const std::filesystem::path& path);
    static bool _folderContainsObjectWithExtensionIn(const std::string& folder,
                                                     const std::set<std::string>& extensions);

    // The windows-sharing observation: the moment sharing was last seen off.
    static void _recordWindowsSharingState(bool on, Clock::time_point now = Clock::now());
    static bool windowsSharingIsOn(CommandRunner& runner);
    static bool
    windowsSharingWasApparentlyTurnedOnWithinTimeInterval(double seconds, CommandRunner& runner,
                                                          Clock::time_point now = Clock::now());

    // The user's music folder (XDG_MUSIC_DIR of the user-dirs file), else ~/Music.
    static std::filesystem::path homeMusicFolder();

    static bool firewallIsOff();
    // The firewall entry of the program with `bundleIdentifier` (by default
    // the running program's), searched from the last backwards.
    static std::optional<PlistValue>
    _firewallTarvoEntry_10_5(const std::optional<std::string>& bundleIdentifier = std::nullopt);
    static std::optional<std::int64_t> firewallPortsOpenInTarvoEntry(
        const std::optional<std::string>& bundleIdentifier = std::nullopt);
    static bool _firewallAllowsSignedApplications_10_6();
    static bool firewallShouldWorkWithAudiants(
        const std::optional<std::string>& bundleIdentifier = std::nullopt);

    static bool didTarvoSetNtlmV1();
    static bool isNtlmV1ForcedOn();

    // The NTLM preference domain and its keys.
    static constexpr const char* kNtlmDomain = "/Library/Preferences/com.apple.GSS.NTLM";
    static constexpr const char* kNtlmV1Key = "NTLMv1";
    static constexpr const char* kNtlmV1MarkerKey = "NTLMv1SetByTarvo";
};

} // namespace tarvo::tool
