/*
 * Drives the privileged tool for the program, with an AuthorizationSession holding the right. Each
 * request copies the caller's instructions and adds temporary result and output file paths. It
 * then asks the session for the elevated command, starts it through PrivilegedProcess, writes the
 * framed instructions to its pipe and reads until the tool closes it. The verdict comes only from
 * the result file, which must read exactly ToolResults::kOk. The output file, when asked for,
 * comes back as text, and both files are removed afterwards.
 */
#include "support/TMAuthorization.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "platform/foundation/Files.h"
#include "support/InstructionArchive.h"
#include "support/PrivilegedProcess.h"
#include "support/ProgramBundle.h"
#include "support/TRLogger.h"
#include "support/TemporaryPath.h"
#include "support/ToolCommands.h"

namespace tarvo::support {

namespace {

// Caps how much of a result or output file is read, at 16 MiB.
constexpr std::size_t kMaxResultFileSize = 16 * 1024 * 1024;

std::optional<std::string> readText(const std::string& path) {
    // A file that Files::readAll cannot deliver, such as one the tool never wrote, yields nothing.
    auto bytes = Files::readAll(path, kMaxResultFileSize);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

// Collects everything the tool writes until it closes its end of the pipe.
// Reading stops only at the end of the stream: a short read just means the
// tool has not written more yet, and stopping there would let the caller
// look at the result file before the tool has written it.
std::string readAllOutput(int fd) {
    std::string output;
    char buffer[TMAuthorization::kReadChunk];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried. End of stream (0) or any other error ends the
        // loop with what has been gathered so far.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(count));
    }
    return output;
}

} // namespace

std::shared_ptr<TMAuthorization> TMAuthorization::sharedInstance() {
    // Made once per process; if create fails, the shared instance stays null for good.
    static const std::shared_ptr<TMAuthorization> instance = create();
    return instance;
}

std::shared_ptr<TMAuthorization> TMAuthorization::create() {
    auto authorization = AuthorizationSession::create();
    if (!authorization) {
        return nullptr;
    }
    return std::shared_ptr<TMAuthorization>(new TMAuthorization(std::move(authorization)));
}

TMAuthorization::TMAuthorization(std::unique_ptr<AuthorizationSession> authorization)
    : authorization_(std::move(authorization)) {
    // toolName_ starts empty, so this call is not skipped and toolPath_ is resolved right away.
    setToolName("shareTool");
}

// The instance lives as long as its host program, so its end is the moment
// the program quits: the rights go with it.
TMAuthorization::~TMAuthorization() {
    releaseRights();
}

void TMAuthorization::setToolName(const std::string& name) {
    if (name == toolName_) {
        return;
    }
    toolName_ = name;
    // An empty toolPath_ means the tool was not found beside the executable.
    toolPath_ = _pathForTool().value_or(std::string());
}

std::optional<std::string> TMAuthorization::_pathForTool() const {
    // The path is looked up afresh on every call rather than taken from toolPath_.
    auto path = ProgramBundle::main().pathForAuxiliaryExecutable(toolName_);
    if (!path) {
        return std::nullopt;
    }
    return path->string();
}

std::optional<AuthorizationSession::ExternalForm> TMAuthorization::externalRights() const {
    if (!authorization_) {
        return std::nullopt;
    }
    return authorization_->externalForm();
}

void TMAuthorization::setExternalRights(std::span<const std::uint8_t> data) {
    // Shorter data is zero-padded and longer data is cut to the form's size.
    AuthorizationSession::ExternalForm form{};
    std::copy_n(data.begin(), std::min(data.size(), form.size()), form.begin());
    // The current authorization is freed before the new one replaces it.
    if (!releaseRights()) {
        return;
    }
    authorization_ = AuthorizationSession::createFromExternalForm(form);
}

bool TMAuthorization::authorizeForRootWithPrompt(std::string_view /*prompt*/, bool /*preauthorize*/,
                                                 bool allowInteraction) {
    // Returns false when there is no session; the prompt and preauthorize arguments play no part.
    return authorization_ && authorization_->copyRights(allowInteraction);
}

std::optional<std::string>
TMAuthorization::_outputFromToolWithPrompt(std::string_view prompt,
                                           const Instructions& instructions) {
    if (!authorizeForRootWithPrompt(prompt, true, true)) {
        return std::nullopt;
    }
    return _outputFromToolWithInstructions(instructions);
}

std::optional<std::string>
TMAuthorization::_outputFromToolWithInstructions(const Instructions& instructions) {
    auto path = _pathForTool();
    if (!path || !authorization_) {
        return std::nullopt;
    }
    // The session turns the tool path into the full command line, elevator included; nothing back
    // means it cannot elevate.
    auto command = authorization_->privilegedCommand(*path);
    if (!command) {
        return std::nullopt;
    }
    auto process = PrivilegedProcess::start(*command);
    if (!process) {
        TRLogger::sharedLogger().log(this, TRLogger::kError,
                                     "cannot start the tool: " + process.error().toString());
        return std::nullopt;
    }
    // If the instructions cannot be written, the process is still reaped before giving up.
    if (!InstructionArchive::writeFramed((*process)->pipe(), instructions)) {
        (*process)->wait();
        return std::nullopt;
    }
    std::string output = readAllOutput((*process)->pipe());
    (*process)->wait();
    auto& logger = TRLogger::sharedLogger();
    // The tool's output reaches the log only at debug level.
    logger.logWithAdditional(this, TRLogger::kDebug, "output is '" + output + "'");
    return output;
}

bool TMAuthorization::resultFromToolWithPrompt(std::string_view prompt,
                                               const Instructions& instructions,
                                               std::optional<std::string>* output) {
    if (output != nullptr) {
        // Cleared first, so every early return leaves it empty.
        output->reset();
    }
    Instructions request = instructions;
    auto resultPath = temporaryPath();
    if (!resultPath) {
        return false;
    }
    // insert_or_assign overrides any result path the caller supplied, while the caller's own
    // dictionary is left untouched.
    request.insert_or_assign(std::string(ToolKeys::kResultPath), PlistValue::string(*resultPath));
    std::optional<std::string> outputPath;
    if (output != nullptr) {
        outputPath = temporaryPath();
        if (!outputPath) {
            // The result file already reserved is removed before failing.
            unlink(resultPath->c_str());
            return false;
        }
        request.insert_or_assign(std::string(ToolKeys::kOutputPath),
                                 PlistValue::string(*outputPath));
    }

    (void)_outputFromToolWithPrompt(prompt, request);

    if (outputPath) {
        *output = readText(*outputPath);
        unlink(outputPath->c_str());
    }
    // The tool's pipe output is ignored here. An unreadable result file, or one whose text differs
    // from kOk in any way, makes this false.
    bool succeeded = readText(*resultPath) == ToolResults::kOk;
    unlink(resultPath->c_str());
    return succeeded;
}

bool TMAuthorization::releaseRights() {
    if (!authorization_) {
        return true;
    }
    // The session is freed with the opposite of useDefaultFlags_, then dropped.
    authorization_->free(!useDefaultFlags_);
    authorization_.reset();
    return true;
}

bool TMAuthorization::runSimpleCommand(
    std::string_view command,
    std::initializer_list<std::pair<std::string_view, std::string>> keys) {
    Instructions instructions;
    instructions.emplace(ToolKeys::kCommand, PlistValue::string(std::string(command)));
    for (const auto& [key, value] : keys) {
        // emplace keeps the first value, so a key repeated in `keys`, or one equal to the command
        // key, does not overwrite it.
        instructions.emplace(key, PlistValue::string(value));
    }
    // No prompt text and no output file are passed.
    return resultFromToolWithPrompt("", instructions);
}

bool TMAuthorization::trashItemAtPath(const std::string& path) {
    return runSimpleCommand("trash file", {{ToolKeys::kFilePath, path}});
}

bool TMAuthorization::removeItemAtPath(const std::string& path) {
    return runSimpleCommand("remove file", {{ToolKeys::kFilePath, path}});
}

bool TMAuthorization::copyItemAtPath(const std::string& source, const std::string& destination) {
    return runSimpleCommand(
        "copy file", {{ToolKeys::kSourcePath, source}, {ToolKeys::kDestinationPath, destination}});
}

bool TMAuthorization::moveItemAtPath(const std::string& source, const std::string& destination) {
    return runSimpleCommand(
        "move file", {{ToolKeys::kSourcePath, source}, {ToolKeys::kDestinationPath, destination}});
}

bool TMAuthorization::replaceItemAtPath(const std::string& destination, const std::string& source) {
    // The destination-first argument order is mapped back onto the named keys here.
    return runSimpleCommand("replace item", {{ToolKeys::kSourcePath, source},
                                             {ToolKeys::kDestinationPath, destination}});
}

} // namespace tarvo::support
