/*
 * Asks launchctl about the SMB service and judges from its parsed output whether the service is
 * known.
 */
#include "tool/TMLaunchCtlUtils.h"

#include <cstdio>
#include <vector>

#include "tool/CommandRunner.h"
#include "tool/FileStream.h"
#include "tool/OutputParser.h"

namespace tarvo::tool {

bool TMLaunchCtlUtils::isWindowsSharingEnabled(CommandRunner& runner) {
    auto outcome = runner.run({"launchctl", "print", "system/com.apple.smbd"});
    if (!outcome || outcome->output.empty()) {
        return false;
    }
    // Wraps the captured output in a read-only FILE so it can be read through FileStream.
    std::FILE* pipe = fmemopen(outcome->output.data(), outcome->output.size(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::vector<char> buffer;
    buffer.reserve(4096);
    {
        auto stream = FileStream::fileStreamWithFilePtr(pipe, false);
        std::uint8_t chunk[1024];
        while (stream->hasBytesAvailable()) {
            std::size_t count = stream->read(chunk, sizeof chunk);
            buffer.insert(buffer.end(), chunk, chunk + count);
        }
    }
    // Closed only after the stream's scope has ended, so the stream is gone before the FILE it
    // reads.
    std::fclose(pipe);
    auto list = OutputParser::parsedListForInput(buffer);
    // The output must parse to a list of exactly two entries keyed "com.apple.smbd"; anything
    // else, including a parse failure, gives false.
    return list && list->size() == 2 && list->key == "com.apple.smbd";
}

} // namespace tarvo::tool
