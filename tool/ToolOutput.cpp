/*
 * Keeps the run's result and output file paths in one function-local static, which output_setPaths
 * fills once from the instructions and the writers read later. output_result turns the verdict
 * into fixed text and writes it through output_writeData. output_writeData overwrites a file and
 * gives it back its earlier owner and mode. output_doExit logs, flushes and ends the process
 * without running static destructors. output_setPaths must run before output_result, or the result
 * path is absent and the write ends the run with status -1.
 */
#include "tool/ToolOutput.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Files.h"
#include "support/ConsoleLog.h"
#include "support/TRLogger.h"
#include "support/ToolCommands.h"

namespace tarvo::tool {

namespace {

struct RunFiles {
    std::optional<std::string> resultPath;
    std::optional<std::string> outputPath;
};

RunFiles& runFiles() {
    // Built on first use, so the paths exist before any static initialisation order matters.
    static RunFiles files;
    return files;
}

} // namespace

void output_setPaths(std::optional<std::string> resultPath, std::optional<std::string> outputPath) {
    runFiles() = {std::move(resultPath), std::move(outputPath)};
}

const std::optional<std::string>& output_resultPath() {
    return runFiles().resultPath;
}

const std::optional<std::string>& output_outputPath() {
    return runFiles().outputPath;
}

void output_doExit(int status) {
    auto& logger = support::TRLogger::sharedLogger();
    logger.log(nullptr, support::TRLogger::kDebug,
               "pid " + std::to_string(getpid()) + " exiting with status " +
                   std::to_string(status));
    logger.flush();
    // _Exit does not flush stdio buffers, so every open stream is flushed here first.
    std::fflush(nullptr);
    // The logging framework's threads are still running: leave without
    // destroying static objects under them.
    std::_Exit(status);
}

void output_result(bool succeeded) {
    std::string_view text = succeeded ? support::ToolResults::kOk : support::ToolResults::kFail;
    output_writeData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                     output_resultPath());
}

void output_writeData(std::optional<std::span<const std::uint8_t>> data,
                      const std::optional<std::string>& path) {
    if (!data) {
        return;
    }
    if (!path) {
        support::consoleLog("missing path!");
        // An exit status of -1 reaches the parent as 255, since only the low 8 bits are kept.
        output_doExit(-1);
    }
    struct stat before {};
    // The owner and mode are read before the write changes anything. A file that did not exist
    // keeps whatever owner the write gives it.
    bool existed = stat(path->c_str(), &before) == 0;
    if (!Files::writeInPlace(*path, *data)) {
        output_doExit(-1);
    }
    if (existed) {
        // The tool runs as root; the file must stay the client's.
        (void)chown(path->c_str(), before.st_uid, before.st_gid);
        (void)chmod(path->c_str(), before.st_mode & 07777);
    }
}

} // namespace tarvo::tool
