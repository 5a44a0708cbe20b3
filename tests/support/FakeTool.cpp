// A stand-in for shareTool that the runner's tests start in its place. It
// reads one framed instruction dictionary, records it as an XML property list
// at $TARVO_FAKE_TOOL_RECORD, writes the pieces of standard output that
// "stdout pieces" asks for (sizes in bytes, 100 ms apart), writes "fake
// output" to the output file when one is named, and reports success unless
// "verdict" is "fail".

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/foundation/PropertyList.h"
#include "support/InstructionArchive.h"
#include "support/ToolCommands.h"

using namespace tarvo;

namespace {

void writeText(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

int main() {
    auto instructions = support::InstructionArchive::readFramed(STDIN_FILENO);
    if (!instructions) {
        return 2;
    }
    auto value = PlistValue::dictionary(*instructions);
    if (const char* record = std::getenv("TARVO_FAKE_TOOL_RECORD")) {
        (void)PropertyList::writeFile(record, value);
    }
    if (const auto* pieces = value.find("stdout pieces"); pieces && pieces->asArray()) {
        bool first = true;
        for (const auto& piece : *pieces->asArray()) {
            if (!first) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            first = false;
            std::string bytes(static_cast<std::size_t>(piece.asInteger().value_or(0)), 'x');
            if (write(STDOUT_FILENO, bytes.data(), bytes.size()) !=
                static_cast<ssize_t>(bytes.size())) {
                return 3;
            }
        }
    }
    if (const auto* output = value.find(support::ToolKeys::kOutputPath);
        output && output->asString()) {
        writeText(*output->asString(), "fake output");
    }
    const auto* verdict = value.find("verdict");
    bool fail = verdict != nullptr && verdict->asString() && *verdict->asString() == "fail";
    if (const auto* result = value.find(support::ToolKeys::kResultPath);
        result && result->asString()) {
        writeText(*result->asString(),
                  fail ? support::ToolResults::kFail : support::ToolResults::kOk);
    }
    return 0;
}
