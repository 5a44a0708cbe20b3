#include "http/ShareConfiguration.h"

#include <algorithm>
#include <system_error>

#include "crypto/DataCrypto.h"
#include "logging/DDLogMacros.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringsFile.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo {

namespace {

constexpr int kLogLevel = logging::LOG_LEVEL_INFO;
constexpr const char* kModule = "HTTPServer";

// Both files are small; anything larger is not ours and is refused unread.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

SharesConfig readSharesList(const std::filesystem::path& path) {
    auto parsed = PropertyList::readFile(path, kMaxFileSize);
    if (!parsed) {
        DDLogError(kLogLevel, "{}: Shares.plist file read error: {}", kModule,
                   parsed.error().toString());
        return nullptr;
    }
    if (parsed->asDictionary() == nullptr) {
        DDLogError(kLogLevel, "{}: Shares.plist file read error: {}", kModule,
                   "the root is not a dictionary");
        return nullptr;
    }
    return std::make_shared<const PlistValue>(std::move(parsed).value());
}

} // namespace

std::filesystem::path ShareConfiguration::sharesListPath() {
    return SystemRoot::resolve("/Users/Shared/Tarvo/Shares.plist");
}

std::filesystem::path ShareConfiguration::credentialsPath() {
    return SystemRoot::resolve("/Library/Application Support/Tarvo/serverInfo");
}

ShareConfiguration ShareConfiguration::load() {
    const auto sharesPath = sharesListPath();
    std::error_code ec;
    if (!std::filesystem::exists(sharesPath, ec)) {
        DDLogError(kLogLevel, "{}: Shares.plist file does not exist", kModule);
        return {};
    }

    ShareConfiguration result;
    result.sharesConfig = readSharesList(sharesPath);

    auto credentials = Files::readAll(credentialsPath(), kMaxFileSize);
    if (!credentials) {
        DDLogError(kLogLevel, "{}: serverInfo file read error", kModule);
        return result;
    }
    result.shareCreds = decodeCredentials(*credentials);
    return result;
}

std::optional<std::string>
ShareConfiguration::decodeCredentials(std::span<const std::uint8_t> fileBytes) {
    auto cipher = data_crypto::dataFromHexString(fileBytes);
    if (!cipher) {
        DDLogError(kLogLevel, "{}: serverInfo decryption error", kModule);
        return std::nullopt;
    }
    const auto plain = data_crypto::dataByDecryptWithBlowfish(*cipher);

    // The text ends at the first zero byte of the padding; without one the
    // data is not ours, and nothing past it is read.
    const auto end = std::find(plain.begin(), plain.end(), std::uint8_t{0});
    if (end == plain.end()) {
        DDLogError(kLogLevel, "{}: serverInfo parse error", kModule);
        return std::nullopt;
    }
    const std::string text(plain.begin(), end);
    auto entries = StringsFile::parse(text);
    if (!entries) {
        DDLogError(kLogLevel, "{}: serverInfo parse error", kModule);
        return std::nullopt;
    }
    const auto name = entries->find("name");
    const auto pass = entries->find("pass");
    if (name == entries->end() || pass == entries->end()) {
        DDLogError(kLogLevel, "{}: serverInfo parse error", kModule);
        return std::nullopt;
    }
    return name->second + pass->second;
}

} // namespace tarvo
