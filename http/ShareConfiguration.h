#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "http/HTTPConfig.h"

namespace tarvo {

// The server's share configuration as read from its two files: the shares
// list and the share credential string (login name immediately followed by
// the password) decoded from the credentials file.
struct ShareConfiguration {
    SharesConfig sharesConfig;
    std::optional<std::string> shareCreds;

    // "/Users/Shared/Tarvo/Shares.plist" under the system root.
    static std::filesystem::path sharesListPath();
    // "/Library/Application Support/Tarvo/serverInfo" under the system root.
    static std::filesystem::path credentialsPath();

    // Reads both files and logs every failure as an error. The credentials
    // file is not read when the shares list does not exist. Never fails: what
    // cannot be used is left null.
    static ShareConfiguration load();

    // Decodes the contents of a credentials file: hexadecimal text of the
    // encrypted strings-file dictionary. Logs and returns null on failure.
    static std::optional<std::string> decodeCredentials(std::span<const std::uint8_t> fileBytes);
};

} // namespace tarvo
