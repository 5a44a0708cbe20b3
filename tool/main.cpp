// shareTool: performs one privileged command for a client. The client writes
// one framed instruction dictionary to standard input and reads the verdict
// from the result file it named; see support/ToolCommands.h for the commands.

#include <string>
#include <unistd.h>

#include "platform/foundation/PropertyList.h"
#include "support/InstructionArchive.h"
#include "support/TRLogger.h"
#include "support/ToolCommands.h"
#include "tool/CommandTable.h"
#include "tool/ProcessCommandRunner.h"
#include "tool/RequestingUser.h"
#include "tool/ToolContext.h"
#include "tool/ToolOutput.h"
#include "tool/WatchdogTimer.h"

using namespace tarvo;
using namespace tarvo::tool;
using support::TRLogger;

namespace {

void debug(const std::string& message) {
    TRLogger::sharedLogger().log(nullptr, TRLogger::kDebug, message);
}

std::string describe(const PlistValue::Dictionary& instructions) {
    auto xml =
        PropertyList::serialize(PlistValue::dictionary(instructions), PropertyList::Format::Xml);
    return std::string(xml.begin(), xml.end());
}

} // namespace

int main() {
    debug("tool running with pid " + std::to_string(getpid()) + " under pid " +
          std::to_string(getppid()));

    WatchdogTimer watchdog;
    watchdog.watch();

    if (geteuid() != 0) {
        debug("not running as root");
        output_doExit(-1);
    }
    if (auto user = RequestingUser::fromElevator(); user && !RequestingUser::adopt(*user)) {
        debug("cannot take the requesting user " + std::to_string(*user) + " as real user");
    }

    // instructionsObject: lengths above the archive's bound, short reads and
    // payloads that are no dictionary all end the run without a result.
    auto instructions = support::InstructionArchive::readFramed(STDIN_FILENO);
    if (!instructions) {
        debug(instructions.error().description);
        output_doExit(-1);
    }
    debug("instructions are " + describe(*instructions));

    ProcessCommandRunner runner = ProcessCommandRunner::forTool();
    ToolContext context(std::move(instructions).value(), watchdog, runner);
    output_setPaths(context.string(support::ToolKeys::kResultPath),
                    context.string(support::ToolKeys::kOutputPath));

    output_result(CommandTable::dispatch(context));
    output_doExit(0);
}
