/*
 * Asks the running SMB server to reread its configuration in two ways: first through smbcontrol,
 * then by sending SIGHUP to the smbd processes found for the same configuration. The outcome of
 * either step never changes what notify does, because both statuses only go to the debug log. The
 * wait afterwards comes from a user default that is read on every call. An injectable Sleeper
 * carries out that wait, so callers can replace the real sleep.
 */
#include "tool/sharing/SambaReload.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/SmbdProcesses.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TRLogger.h"
#include "tool/CommandRunner.h"

namespace tarvo::tool {

namespace {

constexpr const char* kDelayKey = "delayAfterReloadingSamba";
// The status logged for a program that could not be started at all, as a
// shell reports a command it cannot find.
constexpr int kNotStarted = 127;

void debug(const std::string& message) {
    support::TRLogger::sharedLogger().logWithAdditional(nullptr, support::TRLogger::kDebug,
                                                        message);
}

} // namespace

std::filesystem::path SambaReload::smbConfPath() {
    return SystemRoot::resolve("/etc/samba/smb.conf");
}

SambaReload::Sleeper SambaReload::defaultSleeper() {
    return [](std::chrono::duration<double> delay) { std::this_thread::sleep_for(delay); };
}

double SambaReload::delayAfterReloading() {
    auto value = UserDefaults::standard().object(kDelayKey);
    // An unset default means no wait at all.
    if (!value) {
        return 0;
    }
    double seconds = 0;
    if (auto real = value->asReal()) {
        seconds = *real;
    } else if (auto integer = value->asInteger()) {
        seconds = static_cast<double>(*integer);
    } else if (const std::string* text = value->asString()) {
        // The text is parsed with strtod, so "1.5" gives 1.5 and text with no leading number gives
        // 0. A value of any other type also stays 0.
        seconds = std::strtod(text->c_str(), nullptr);
    }
    // Negative results, such as -3 or "-2", are clamped to 0, so notify skips the wait.
    return seconds > 0 ? seconds : 0;
}

void SambaReload::notify(CommandRunner& runner, const Sleeper& sleep) {
    std::vector<std::string> reload = {"smbcontrol"};
    const auto config = SmbdProcesses::configForSystemRoot();
    if (config) {
        reload.insert(reload.end(), {"-s", config->string()});
    }
    reload.insert(reload.end(), {"smbd", "reload-config"});
    auto reloaded = runner.run(reload);
    debug("status from smbcontrol is " + std::to_string(reloaded ? reloaded->status : kNotStarted));

    const auto processes = SmbdProcesses::find(config);
    const int signalled = SmbdProcesses::hangUp(processes);
    // Success (0) needs at least one process and a signal delivered to each of them. Finding no
    // smbd at all is logged as 1, the same as a partial failure.
    const int status =
        !processes.empty() && signalled == static_cast<int>(processes.size()) ? 0 : 1;
    debug("status from killall is " + std::to_string(status));

    const double delay = delayAfterReloading();
    if (delay > 0) {
        debug("waiting for Samba server to reload");
        // With defaultSleeper this blocks the calling thread for the whole delay.
        sleep(std::chrono::duration<double>(delay));
        debug("done waiting");
    }
}

} // namespace tarvo::tool
