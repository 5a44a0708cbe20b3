/*
 * Answers read-only questions about sharing, firewall and NTLM settings from property lists and
 * text files, mostly as 1, -1 or 0, or as yes/no. Plist numbers go through numberOf, so integers,
 * reals and booleans compare alike. The windows-sharing check keeps one piece of process-wide
 * state, the last moment sharing was seen off, guarded by a mutex. That state is only ever set,
 * never cleared, so "turned on recently" depends on windowsSharingIsOn having run earlier while
 * sharing was off. All firewall questions read the same alf plist.
 */
#include "tool/TMUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SystemRoot.h"
#include "support/ProgramBundle.h"
#include "support/TRLogger.h"
#include "tool/TMLaunchCtlUtils.h"

namespace tarvo::tool {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFirewallFile = "/Library/Preferences/com.apple.alf.plist";

void debug(const std::string& message) {
    support::TRLogger::sharedLogger().logWithAdditional(nullptr, support::TRLogger::kDebug,
                                                        message);
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<PlistValue::Dictionary> dictionaryAt(const fs::path& path) {
    auto value = PropertyList::readFile(path);
    // A missing file, an unreadable file and a file that is not a dictionary all give nothing.
    if (!value || value->asDictionary() == nullptr) {
        return std::nullopt;
    }
    return *value->asDictionary();
}

// Numbers in property lists: integers, reals and booleans.
std::optional<double> numberOf(const PlistValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (auto integer = value->asInteger()) {
        return static_cast<double>(*integer);
    }
    if (auto real = value->asReal()) {
        return *real;
    }
    // Booleans count as 1 and 0, so Disabled = true behaves like 1.
    if (auto flag = value->asBoolean()) {
        return *flag ? 1.0 : 0.0;
    }
    return std::nullopt;
}

std::string describe(const PlistValue* value) {
    if (value == nullptr) {
        return "(null)";
    }
    // Used only for debug lines, where the value appears as its XML property-list text.
    auto xml = PropertyList::serialize(*value, PropertyList::Format::Xml);
    return std::string(xml.begin(), xml.end());
}

// A missing file, a missing key or a non-numeric value gives nothing.
std::optional<double> firewallNumber(const char* key) {
    auto firewall = dictionaryAt(SystemRoot::resolve(kFirewallFile));
    if (!firewall) {
        return std::nullopt;
    }
    auto found = firewall->find(key);
    return numberOf(found == firewall->end() ? nullptr : &found->second);
}

bool ntlmFlag(const char* key) {
    // The flag file is the domain path plus ".plist", and any nonzero number counts as set. A
    // missing file or key counts as not set.
    auto values = dictionaryAt(SystemRoot::resolve(std::string(TMUtils::kNtlmDomain) + ".plist"));
    if (!values) {
        return false;
    }
    auto found = values->find(key);
    auto number = numberOf(found == values->end() ? nullptr : &found->second);
    return number && *number != 0;
}

std::string runningBundleIdentifier() {
    auto info = PropertyList::readFile(support::ProgramBundle::main().bundlePath() / "Info.plist");
    const PlistValue* identifier = info ? info->find("CFBundleIdentifier") : nullptr;
    // Returns empty when Info.plist has no string CFBundleIdentifier; the firewall lookup then
    // finds nothing.
    return identifier && identifier->asString() ? *identifier->asString() : std::string();
}

// Guards gLastSeenOff, which windowsSharingIsOn writes and the recent-change check reads.
std::mutex gObservationMutex;
std::optional<TMUtils::Clock::time_point> gLastSeenOff;

} // namespace

std::int8_t TMUtils::_checkDisableInPath(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return 0;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::string lower = lowercase(line);
        // Only the first line containing "disable", in any case, decides the answer; later lines
        // are never read.
        if (lower.find("disable") == std::string::npos) {
            continue;
        }
        // "yes" wins over "no" on that line. "Disable = yes" gives -1, "disable = no" gives 1, and
        // "disable" alone gives 0.
        if (lower.find("yes") != std::string::npos) {
            return -1;
        }
        return lower.find("no") != std::string::npos ? 1 : 0;
    }
    return 0;
}

std::int8_t TMUtils::_checkDisableInPlist(const fs::path& path) {
    debug("checking in " + path.string());
    auto values = dictionaryAt(path);
    if (!values) {
        debug("no dictionary");
        return 0;
    }
    auto found = values->find("Disabled");
    const PlistValue* value = found == values->end() ? nullptr : &found->second;
    debug("value for Disabled is " + describe(value));
    // A missing Disabled key means enabled (1).
    if (value == nullptr) {
        return 1;
    }
    auto number = numberOf(value);
    if (!number) {
        return 0;
    }
    // 0 gives 1, while 1 or true gives -1. Any other number, such as 2, gives 0.
    return *number == 0 ? 1 : *number == 1 ? -1 : 0;
}

std::int8_t TMUtils::_checkDiskSharingEnabledInPlist(const fs::path& path) {
    debug("checking in " + path.string());
    auto values = dictionaryAt(path);
    if (!values) {
        debug("no dictionary");
        return 0;
    }
    auto found = values->find("EnabledServices");
    const PlistValue* value = found == values->end() ? nullptr : &found->second;
    debug("value for EnabledServices is " + describe(value));
    // A missing EnabledServices key means disk sharing is off (-1), while a value that is not an
    // array is unknown (0).
    if (value == nullptr) {
        return -1;
    }
    const auto* services = value->asArray();
    if (services == nullptr) {
        return 0;
    }
    // Only an exact string "disk" in the array counts.
    bool disk = std::any_of(services->begin(), services->end(), [](const PlistValue& item) {
        return item.asString() != nullptr && *item.asString() == "disk";
    });
    return disk ? 1 : -1;
}

bool TMUtils::_folderContainsObjectWithExtensionIn(const std::string& folder,
                                                   const std::set<std::string>& extensions) {
    std::error_code error;
    // Any error opening or stepping through the tree ends the search with false, even if later
    // entries would match.
    fs::recursive_directory_iterator it(SystemRoot::expandTilde(folder), error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // extension() keeps the leading dot, so "song.mp3" gives ".mp3", and substr(1) turns that
        // into "mp3" to match the set's entries.
        std::string extension = it->path().extension().string();
        if (!extension.empty() && extensions.count(extension.substr(1)) != 0) {
            return true;
        }
    }
    return false;
}

void TMUtils::_recordWindowsSharingState(bool on, Clock::time_point now) {
    // Only off observations are kept; seeing sharing on leaves the last-off time untouched.
    if (!on) {
        std::lock_guard lock(gObservationMutex);
        gLastSeenOff = now;
    }
}

bool TMUtils::windowsSharingIsOn(CommandRunner& runner) {
    bool on = TMLaunchCtlUtils::isWindowsSharingEnabled(runner);
    _recordWindowsSharingState(on);
    return on;
}

bool TMUtils::windowsSharingWasApparentlyTurnedOnWithinTimeInterval(double seconds,
                                                                    CommandRunner& runner,
                                                                    Clock::time_point now) {
    // This call records an off observation when sharing is off; when sharing is on it records
    // nothing.
    if (!windowsSharingIsOn(runner)) {
        debug("windows sharing is off, so it can't have been turned on recently");
        return false;
    }
    std::optional<Clock::time_point> lastSeenOff;
    {
        std::lock_guard lock(gObservationMutex);
        lastSeenOff = gLastSeenOff;
    }
    // Without an earlier off observation in this process, the answer is no.
    if (!lastSeenOff) {
        debug("we never detected that windows sharing was off, so it probably wasn't turned on "
              "recently");
        return false;
    }
    // Example: last seen off at t, now at t+30 s and seconds 60 give elapsed 30 and true. Seconds
    // 30 gives false, because the test below is strict.
    double elapsed = std::chrono::duration<double>(now - *lastSeenOff).count();
    std::ostringstream line;
    line << "windows sharing was apparently turned on in the last " << elapsed << " seconds";
    debug(line.str());
    return seconds > elapsed;
}

fs::path TMUtils::homeMusicFolder() {
    fs::path home = SystemRoot::homeDirectory();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise ~/.config is used.
    fs::path config =
        configHome != nullptr && *configHome == '/' ? fs::path(configHome) : home / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string prefix = "XDG_MUSIC_DIR=\"";
        // Accepts only lines of the form XDG_MUSIC_DIR="..." whose value is quoted up to the end
        // of the line; all other lines are skipped.
        if (line.rfind(prefix, 0) != 0 || line.size() <= prefix.size() || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // "$HOME/Music" becomes the home path plus "/Music". A value that is neither $HOME-based
        // nor absolute is skipped, and later lines are tried.
        if (value.rfind("$HOME", 0) == 0) {
            return home.string() + value.substr(5);
        }
        if (!value.empty() && value.front() == '/') {
            return value;
        }
    }
    // Used when the file is missing or no line qualifies.
    return home / "Music";
}

bool TMUtils::firewallIsOff() {
    auto state = firewallNumber("globalstate");
    return state && *state == 0;
}

std::optional<PlistValue>
TMUtils::_firewallTarvoEntry_10_5(const std::optional<std::string>& bundleIdentifier) {
    // An explicit identifier wins; otherwise the running bundle's is used, and an empty identifier
    // gives nothing.
    std::string identifier = bundleIdentifier.value_or(runningBundleIdentifier());
    auto firewall = dictionaryAt(SystemRoot::resolve(kFirewallFile));
    if (!firewall || identifier.empty()) {
        return std::nullopt;
    }
    auto found = firewall->find("applications");
    const auto* applications = found == firewall->end() ? nullptr : found->second.asArray();
    if (applications == nullptr) {
        return std::nullopt;
    }
    // Searching from the end makes the last matching entry win when the identifier appears more
    // than once.
    for (auto it = applications->rbegin(); it != applications->rend(); ++it) {
        const PlistValue* entryId = it->find("bundleid");
        if (entryId != nullptr && entryId->asString() != nullptr &&
            *entryId->asString() == identifier) {
            return *it;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t>
TMUtils::firewallPortsOpenInTarvoEntry(const std::optional<std::string>& bundleIdentifier) {
    auto entry = _firewallTarvoEntry_10_5(bundleIdentifier);
    auto state = numberOf(entry ? entry->find("state") : nullptr);
    std::optional<std::int64_t> ports;
    if (state) {
        // A real state is cut toward zero, so 1.9 gives 1, and booleans give 0 or 1.
        ports = static_cast<std::int64_t>(*state);
    }
    debug("open ports in Tarvo entry are: " + (ports ? std::to_string(*ports) : "(null)"));
    return ports;
}

bool TMUtils::_firewallAllowsSignedApplications_10_6() {
    auto allowed = firewallNumber("allowsignedenabled");
    return allowed && *allowed == 1;
}

bool TMUtils::firewallShouldWorkWithAudiants(const std::optional<std::string>& bundleIdentifier) {
    if (firewallIsOff()) {
        return true;
    }
    auto state = firewallNumber("globalstate");
    // With the firewall not off, a missing globalstate or state 2 means no.
    if (!state || *state == 2) {
        return false;
    }
    if (*state == 0) {
        return true;
    }
    // For other states, the program's own entry decides when present: state 0 means yes, anything
    // else no. Without an entry, whether signed applications are allowed decides.
    if (auto entry = _firewallTarvoEntry_10_5(bundleIdentifier)) {
        auto entryState = numberOf(entry->find("state"));
        return entryState && *entryState == 0;
    }
    return _firewallAllowsSignedApplications_10_6();
}

bool TMUtils::didTarvoSetNtlmV1() {
    return ntlmFlag(kNtlmV1MarkerKey);
}

bool TMUtils::isNtlmV1ForcedOn() {
    return ntlmFlag(kNtlmV1Key);
}

} // namespace tarvo::tool
