/*
 * Reads and writes the text of Samba usershare files and checks share names. parse splits the text
 * into lines with SmbConfLine::pieces, requires a "#VERSION " first line, and picks out the path=,
 * comment= and sharename= values. format writes the fixed layout back, granting everyone read
 * access and allowing guests. fileName and isValidName give the lower-case file name and the name
 * rules that the store applies before it touches a file.
 */
#include "tool/sharing/UsershareFile.h"

#include <cctype>

#include "tool/sharing/SmbConfLine.h"

namespace tarvo::tool {

namespace {

constexpr std::string_view kVersionLine = "#VERSION 2";
constexpr std::string_view kInvalidNameCharacters = "%<>*?|/\\+=;:\",";
constexpr std::size_t kMaximumNameLength = 80;

std::optional<std::string_view> valueOf(std::string_view line, std::string_view key) {
    // The key must be followed directly by '=', so "path = x" and "pathx=y" do not match, while
    // "path=" gives an empty value.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
        return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<ShareRecord> UsershareFile::parse(std::string_view text,
                                                const std::string& fileName) {
    auto lines = SmbConfLine::pieces(text);
    if (lines.empty() || !lines.front().starts_with("#VERSION ")) {
        return std::nullopt;
    }
    // The name starts as the file name and is replaced by any sharename= line. A later duplicate
    // key overrides an earlier one, and other lines are ignored.
    ShareRecord record{fileName, std::nullopt, std::nullopt};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (auto path = valueOf(line, "path")) {
            record.path = std::string(*path);
        } else if (auto comment = valueOf(line, "comment")) {
            record.comment = std::string(*comment);
        } else if (auto name = valueOf(line, "sharename")) {
            record.name = std::string(*name);
        }
    }
    return record;
}

std::string UsershareFile::format(const ShareRecord& record) {
    std::string text(kVersionLine);
    text += "\npath=" + record.path.value_or("");
    text += "\ncomment=" + record.comment.value_or("");
    text += "\nusershare_acl=S-1-1-0:R\nguest_ok=y\nsharename=" + record.name + "\n";
    return text;
}

std::string UsershareFile::fileName(std::string_view shareName) {
    std::string name;
    for (char c : shareName) {
        // Lowers byte by byte through std::tolower, leaving bytes it does not map unchanged.
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return name;
}

bool UsershareFile::isValidName(std::string_view shareName) {
    // The length is counted in bytes, not characters.
    if (shareName.empty() || shareName.size() > kMaximumNameLength || shareName.front() == '.') {
        return false;
    }
    for (char c : shareName) {
        if (static_cast<unsigned char>(c) < 0x20 ||
            kInvalidNameCharacters.find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

} // namespace tarvo::tool
