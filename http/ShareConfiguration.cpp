/*
 * Loads the share configuration: load checks that the shares list exists, parses it as a property
 * list whose root must be a dictionary, then reads the credentials file and hands its bytes to
 * decodeCredentials. Each failure is logged and leaves only its own field null, so a broken shares
 * list still lets the credentials be read, while a missing one returns both fields null.
 */
#include "http/ShareConfiguration.h"

#include <system_error>

#include "crypto/CredentialsRecord.h"
#include "logging/DDLogMacros.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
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
    // Only a dictionary root is kept, so a non-null list from here always has a dictionary at its
    // root.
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
    // A failed existence check, reported through ec, is treated as a missing file, so neither file
    // is read.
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
    auto record = CredentialsRecord::decode(fileBytes);
    if (!record) {
        // Only a kNotHexadecimal error gets the decryption message; every other decoding error is
        // logged as a parse error.
        if (record.error().code == CredentialsRecord::kNotHexadecimal) {
            DDLogError(kLogLevel, "{}: serverInfo decryption error", kModule);
        } else {
            DDLogError(kLogLevel, "{}: serverInfo parse error", kModule);
        }
        return std::nullopt;
    }
    return record->shareCreds();
}

} // namespace tarvo
