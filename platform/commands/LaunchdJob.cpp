/*
 * Turns a launchd job file into a LaunchdJob. read loads the property list, and fromPlist checks
 * and copies the keys the service managers use, answering EINVAL with a reason for the first rule
 * broken. passedEnvironment does not look at any job; it reads the process's own system root and
 * environment.
 */
#include "platform/commands/LaunchdJob.h"

#include <cerrno>
#include <cstdlib>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::commands {

namespace {

Error invalid(const std::string& reason) {
    return Error::posix(EINVAL, reason);
}

} // namespace

Result<LaunchdJob> LaunchdJob::read(const std::filesystem::path& jobFile) {
    auto plist = PropertyList::readFile(jobFile, 1024 * 1024);
    if (!plist) {
        return plist.error();
    }
    return fromPlist(*plist);
}

Result<LaunchdJob> LaunchdJob::fromPlist(const PlistValue& plist) {
    if (plist.asDictionary() == nullptr) {
        return invalid("the job file holds no dictionary");
    }
    LaunchdJob job;
    const PlistValue* label = plist.find("Label");
    // The label must be non-empty text without "/", so "a/b" is refused.
    if (label == nullptr || label->asString() == nullptr || label->asString()->empty() ||
        label->asString()->find('/') != std::string::npos) {
        return invalid("the job has no usable \"Label\"");
    }
    job.label = *label->asString();
    if (const PlistValue* arguments = plist.find("ProgramArguments")) {
        if (arguments->asArray() == nullptr) {
            return invalid("\"ProgramArguments\" is not a list");
        }
        for (const PlistValue& argument : *arguments->asArray()) {
            if (argument.asString() == nullptr) {
                return invalid("\"ProgramArguments\" holds something other than text");
            }
            job.programArguments.push_back(*argument.asString());
        }
    }
    // Program, when it is text, replaces the first argument, or supplies it when ProgramArguments
    // is absent or empty. For example, ["x", "-v"] with Program "/bin/y" becomes ["/bin/y", "-v"].
    // A Program that is not text is ignored.
    if (const PlistValue* program = plist.find("Program"); program && program->asString()) {
        if (job.programArguments.empty()) {
            job.programArguments.push_back(*program->asString());
        } else {
            job.programArguments.front() = *program->asString();
        }
    }
    // This check runs after the merge, so an absolute Program makes a relative first argument
    // acceptable.
    if (job.programArguments.empty() || !job.programArguments.front().starts_with("/")) {
        return invalid("the job names no program by an absolute path");
    }
    if (const PlistValue* user = plist.find("UserName"); user && user->asString()) {
        job.userName = *user->asString();
    }
    if (const PlistValue* keepAlive = plist.find("KeepAlive")) {
        // A boolean is taken as given, a dictionary of conditions counts as keep alive, and any
        // other type means false.
        job.keepAlive = keepAlive->asBoolean().value_or(keepAlive->asDictionary() != nullptr);
    }
    if (const PlistValue* runAtLoad = plist.find("RunAtLoad")) {
        // Anything but a boolean means false.
        job.runAtLoad = runAtLoad->asBoolean().value_or(false);
    }
    return job;
}

std::vector<std::pair<std::string, std::string>> LaunchdJob::passedEnvironment() {
    std::vector<std::pair<std::string, std::string>> environment;
    const auto root = SystemRoot::root();
    if (root != "/") {
        environment.emplace_back("TARVO_ROOT", root.string());
    }
    if (const char* port = std::getenv("TARVO_PORT"); port != nullptr && *port != '\0') {
        environment.emplace_back("TARVO_PORT", port);
    }
    return environment;
}

} // namespace tarvo::commands
