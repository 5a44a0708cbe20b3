/*
 * Decides whether the library server is installed by checking three files under the system root
 * and then asking launchctl for the job's description. The checks are joined by short-circuit &&,
 * so launchctl runs only when all three files exist. A missing launchctl, a timeout or a failing
 * run each give an empty description, which counts as not running.
 */
#include "installer/LibraryServerState.h"

#include <QProcess>
#include <QRegularExpression>
#include <filesystem>

#include "platform/foundation/SystemRoot.h"
#include "support/ProgramBundle.h"
#include "support/SearchPath.h"

namespace tarvo::installer {

namespace {

constexpr int kLookupTimeoutMs = 10000;

bool exists(std::string_view absolutePath) {
    std::error_code error;
    // The absolute path is resolved against the system root before the check, and an error counts
    // as the file being absent.
    return std::filesystem::exists(SystemRoot::resolve(absolutePath), error);
}

// The launchctl stand-in beside this program (it knows the system root),
// else the one on the user's PATH.
std::optional<std::filesystem::path> launchctl() {
    auto own = support::ProgramBundle::main().executablePath().parent_path();
    if (!own.empty()) {
        // The folder holding this program is searched first and the PATH folders only after it.
        if (auto beside = support::findExecutable("launchctl", {own})) {
            return beside;
        }
    }
    return support::findExecutable("launchctl", support::searchPathFolders());
}

std::string jobDescription() {
    auto program = launchctl();
    if (!program) {
        return {};
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program->string()),
                  {QStringLiteral("list"), QString::fromLatin1(LibraryServerState::kLabel)});
    // A launchctl that has not finished after 10 seconds is killed and waited for, and the job
    // counts as not running.
    if (!process.waitForFinished(kLookupTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // A crash or a non-zero exit status gives an empty description, which contains no PID.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput().toStdString();
}

} // namespace

bool LibraryServerState::libraryServerInstalled() {
    return exists("/Users/Shared/Tarvo/Shares.plist") &&
           exists("/Library/LaunchDaemons/com.tarvo.TarvoLibraryServer.plist") &&
           exists("/Library/Application Support/Tarvo/TarvoLibraryServer") &&
           describesRunningJob(jobDescription());
}

bool LibraryServerState::describesRunningJob(const std::string& description) {
    // Matches text such as `"PID" = 1234`, with any whitespace around the equals sign. The static
    // expression is compiled once and reused on later calls.
    static const QRegularExpression pid(QStringLiteral("\"PID\"\\s*=\\s*[0-9]+"));
    return pid.match(QString::fromStdString(description)).hasMatch();
}

} // namespace tarvo::installer
