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
    return std::filesystem::exists(SystemRoot::resolve(absolutePath), error);
}

// launchctl from the user's PATH, else the stand-in beside this program.
std::optional<std::filesystem::path> launchctl() {
    auto folders = support::searchPathFolders();
    auto own = support::ProgramBundle::main().executablePath().parent_path();
    if (!own.empty()) {
        folders.push_back(own);
    }
    return support::findExecutable("launchctl", folders);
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
    if (!process.waitForFinished(kLookupTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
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
    static const QRegularExpression pid(QStringLiteral("\"PID\"\\s*=\\s*[0-9]+"));
    return pid.match(QString::fromStdString(description)).hasMatch();
}

} // namespace tarvo::installer
