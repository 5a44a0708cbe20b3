/*
 * Fake collaborators and read-back helpers for the server installation tests. ServiceRunner
 * records each command line and answers `launchctl list` from the job state a test sets, and
 * FakeServerLogin writes credentials with numbered passwords. ServerInstallationTest builds a
 * sandbox root holding a passwd file and reads back the share list and job file. Tests drive
 * `shares` or `installation`, then inspect `runner.lines` and `logged`, changing `runner.job`
 * between calls to model the daemon's state.
 */
#include "tests/tool/ServerInstallationFixture.h"

#include <fstream>
#include <sstream>

#include "crypto/CredentialsRecord.h"
#include "platform/commands/LaunchctlListing.h"
#include "platform/foundation/PropertyList.h"

namespace tarvo::tool {

// Every argv is recorded before it is answered, so tests can compare the exact order of calls.
// Only a three-part `launchctl list <label>` gets a real answer; anything else gets a default
// outcome.
Result<CommandOutcome> ServiceRunner::run(const std::vector<std::string>& argv, std::string_view) {
    lines.push_back(argv);
    if (argv.size() == 3 && argv[0] == "launchctl" && argv[1] == "list") {
        if (job == Job::Unknown) {
            // Status 113 with a not-found message models a label launchctl does not know. The
            // tests expect the installation to log "dictionary not found" for it.
            return CommandOutcome{113, "Could not find service \"" + argv[2] + "\"\n"};
        }
        PlistValue::Dictionary listed{{"Label", PlistValue::string(argv[2])},
                                      {"LastExitStatus", PlistValue::integer(0)}};
        // The PID key appears only for Running. With LoadedNotRunning the listing has no PID, and
        // signalling then fails with "pid not found".
        if (job == Job::Running) {
            listed.emplace("PID", PlistValue::integer(pid));
        }
        return CommandOutcome{0, commands::LaunchctlListing::format(listed)};
    }
    return CommandOutcome{};
}

bool FakeServerLogin::saveRandomPasswordInfoToPath(const std::filesystem::path& path,
                                                   const std::string& loginName) {
    // The counter is bumped before writing, so the first password is "pass1". Tests use `saves` to
    // tell whether credentials were created again.
    ++saves;
    std::ofstream(path) << CredentialsRecord::encode(loginName, "pass" + std::to_string(saves));
    return true;
}

// Root at uid 0 and TarvoDMS at uid 301 are what the installation finds in this root, which is why
// the expected chown lines carry "301".
ServerInstallationTest::ServerInstallationTest() {
    std::filesystem::create_directories(path("/Users/Shared"));
    root.write("/etc/passwd", "root:x:0:0:root:/root:/bin/bash\n"
                              "TarvoDMS:x:301:301:Tarvo:/dev/null:/usr/bin/false\n");
}

std::filesystem::path ServerInstallationTest::sharesList() const {
    return path("/Users/Shared/Tarvo/Shares.plist");
}

std::optional<PlistValue::Dictionary> ServerInstallationTest::readSharesList() const {
    auto list = PropertyList::readFile(sharesList());
    // A missing or unparsable file and a top level that is not a dictionary both give nullopt.
    if (!list || list->asDictionary() == nullptr) {
        return std::nullopt;
    }
    return *list->asDictionary();
}

std::optional<PlistValue::Dictionary> ServerInstallationTest::readJobFile() const {
    auto job =
        PropertyList::readFile(path("/Library/LaunchDaemons/com.tarvo.TarvoLibraryServer.plist"));
    if (!job || job->asDictionary() == nullptr) {
        return std::nullopt;
    }
    return *job->asDictionary();
}

// Stderr is captured around the call and appended, so `logged` accumulates across calls until a
// test clears it.
bool ServerInstallationTest::logging(const std::function<bool()>& operation) {
    ::testing::internal::CaptureStderr();
    const bool verdict = operation();
    logged += ::testing::internal::GetCapturedStderr();
    return verdict;
}

// Matches a whole argv exactly, at any position in the recorded order.
bool ServerInstallationTest::ran(const std::vector<std::string>& line) const {
    return std::find(runner.lines.begin(), runner.lines.end(), line) != runner.lines.end();
}

std::string readText(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as written, so copied executables can be compared exactly.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace tarvo::tool
