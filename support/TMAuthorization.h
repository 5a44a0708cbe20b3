#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/PlistValue.h"
#include "support/AuthorizationSession.h"

namespace tarvo::support {

// The client side of the privileged tool: obtains the administrator right,
// starts the tool (by default "shareTool" beside this program) with it, hands
// it one instruction dictionary and collects its verdict and output.
class TMAuthorization {
public:
    using Instructions = PlistValue::Dictionary;
    static constexpr std::string_view kRightName = "system.privilege.admin";
    static constexpr std::size_t kReadChunk = 512;

    // The shared instance, or null when no authorization can be made.
    static std::shared_ptr<TMAuthorization> sharedInstance();

    // An instance of its own, for programs and tests that want one; null
    // when no authorization can be made.
    static std::shared_ptr<TMAuthorization> create();

    ~TMAuthorization();
    TMAuthorization(const TMAuthorization&) = delete;
    TMAuthorization& operator=(const TMAuthorization&) = delete;

    const std::string& toolName() const { return toolName_; }
    void setToolName(const std::string& name);

    // The right's value: the tool's full path, empty when it has none.
    const std::string& toolPath() const { return toolPath_; }

    // The 32-byte external form of the current authorization, or nothing.
    std::optional<AuthorizationSession::ExternalForm> externalRights() const;

    // Takes over the authorization whose external form starts `data`.
    void setExternalRights(std::span<const std::uint8_t> data);

    // True when the administrator right is granted. The prompt is not shown
    // by the elevators we use; it is kept for the callers' sake.
    bool authorizeForRootWithPrompt(std::string_view prompt, bool preauthorize,
                                    bool allowInteraction);

    // Runs the tool with `instructions` plus a fresh result file (and an
    // output file when `output` is given) and answers whether it reported
    // "tool result ok". `output` receives the output file's text, if any.
    bool resultFromToolWithPrompt(std::string_view prompt, const Instructions& instructions,
                                  std::optional<std::string>* output = nullptr);

    // Forgets the authorization; true when there was none or it was freed.
    bool releaseRights();

    bool useDefaultFlags() const { return useDefaultFlags_; }
    void setUseDefaultFlags(bool value) { useDefaultFlags_ = value; }

    bool trashItemAtPath(const std::string& path);
    bool removeItemAtPath(const std::string& path);
    bool copyItemAtPath(const std::string& source, const std::string& destination);
    bool moveItemAtPath(const std::string& source, const std::string& destination);
    // Replaces `destination` with `source`.
    bool replaceItemAtPath(const std::string& destination, const std::string& source);

private:
    explicit TMAuthorization(std::unique_ptr<AuthorizationSession> authorization);
    std::optional<std::string> _pathForTool() const;
    std::optional<std::string> _outputFromToolWithPrompt(std::string_view prompt,
                                                         const Instructions& instructions);
    std::optional<std::string> _outputFromToolWithInstructions(const Instructions& instructions);
    bool runSimpleCommand(std::string_view command,
                          std::initializer_list<std::pair<std::string_view, std::string>> keys);

    std::unique_ptr<AuthorizationSession> authorization_;
    std::string toolName_;
    std::string toolPath_;
    bool useDefaultFlags_ = false;
};

} // namespace tarvo::support
