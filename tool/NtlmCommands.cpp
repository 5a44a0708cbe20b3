#include "tool/NtlmCommands.h"

#include "tool/CommandStatus.h"
#include "tool/TMUtils.h"
#include "tool/ToolContext.h"

namespace tarvo::tool::handlers {

namespace {

constexpr const char* kSavedKey = "NTLMv1.old";

// Runs "defaults VERB <the NTLM domain> ARGS...".
int defaults(ToolContext& context, const char* verb, std::initializer_list<const char*> args) {
    std::vector<std::string> argv{"defaults", verb, TMUtils::kNtlmDomain};
    argv.insert(argv.end(), args.begin(), args.end());
    return runStatus(context.runner(), argv);
}

} // namespace

bool setNtlmV1On(ToolContext& context) {
    if (TMUtils::isNtlmV1ForcedOn()) {
        return true;
    }
    defaults(context, "rename", {TMUtils::kNtlmV1Key, kSavedKey});
    int status = defaults(context, "write", {TMUtils::kNtlmV1MarkerKey, "-bool", "true"});
    if (status == 0) {
        status = defaults(context, "write", {TMUtils::kNtlmV1Key, "-bool", "true"});
    }
    return status == 0;
}

bool setNtlmV1Off(ToolContext& context) {
    if (!TMUtils::didTarvoSetNtlmV1()) {
        return true;
    }
    if (defaults(context, "delete", {TMUtils::kNtlmV1Key}) != 0 ||
        defaults(context, "delete", {TMUtils::kNtlmV1MarkerKey}) != 0) {
        return false;
    }
    defaults(context, "rename", {kSavedKey, TMUtils::kNtlmV1Key});
    return true;
}

} // namespace tarvo::tool::handlers
