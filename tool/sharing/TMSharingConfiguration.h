#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"
#include "tool/sharing/ShareRecordStore.h"
#include "tool/sharing/SmbConfEncoding.h"
#include "tool/sharing/SmbConfFile.h"

namespace tarvo::tool {

class CommandRunner;

// The tool's view of the machine's SMB sharing: the share-point records with
// the SMB server's reload, and a document model of one smb.conf (loading in
// one of four encodings, logical lines, includes one level deep, the marked
// share stanzas, and a guarded atomic save). Lives for one command.
//
// What the document model cannot go on with (text that does not decode or
// encode, content too short to write) comes back as an error result, which
// the caller logs.
class TMSharingConfiguration {
public:
    // A configuration for the smb.conf at `path` (or none). `runner` runs
    // the SMB server's programs; `openNode` reaches the share-point records.
    TMSharingConfiguration(std::optional<std::filesystem::path> path, bool forWriting,
                           CommandRunner& runner, ShareRecordStoreOpener openNode);

    // A configuration with no smb.conf over the machine's share records.
    static std::unique_ptr<TMSharingConfiguration>
    defaultConfigurationForWriting(bool forWriting, CommandRunner& runner);

    const std::optional<std::filesystem::path>& path() const { return path_; }
    bool openForWriting() const { return openForWriting_; }
    StringEncoding encodingUsedToReadFile() const { return encodingUsedToReadFile_; }
    const std::optional<FileAttributes>& pathAttributes() const { return pathAttributes_; }

    // Document.
    Result<std::string> _pathContent();
    Result<std::string> _tryToConvertData(std::span<const std::uint8_t> bytes);
    std::optional<std::string> _tryToConvertData(std::span<const std::uint8_t> bytes,
                                                 StringEncoding encoding);
    Result<std::vector<std::string>> _lines();
    Result<std::vector<std::string>> _linesFromIncludeFiles();
    Result<std::vector<std::string>> _linesAll();
    void _invalidateLines();
    void _invalidatePathContent();
    Result<std::map<std::string, std::string>> readShareInfoFromSmbDotConf();
    std::optional<std::string> _uniqueShareNameBasedOn(const std::string& wanted);
    Result<std::vector<std::uint8_t>> _dataUsingBestEncodingForContent(std::string_view text) const;
    // NO when the file changed since it was loaded or the write failed.
    Result<bool> _saveContent(const std::string& text);
    Result<bool> _saveLines(const std::vector<std::string>& lines);
    // Appends `text` to the file's content and saves, reloading and trying
    // again when somebody else changed the file, 9 attempts in all.
    Result<bool> _appendNewContent(const std::string& text);

    // Samba's logging level is not changed by the tool.
    int sambaLoggingLevel() const { return 0; }
    bool setSambaLoggingLevel(std::int64_t level);
    static bool _lineIsLoggingLine(std::string_view line);

    // Share records.
    std::optional<std::set<std::string>> _currentShareNames();
    bool removeShareWithName(const std::string& name);
    bool removeSharesWeCreated();
    std::optional<std::string> fileSystemPathForShareNamed(const std::string& networkPath);
    std::optional<std::string> nameOfShareWithPath(const std::string& folderPath);
    static std::map<std::string, std::string>& cachedSharePaths();
    static void notifyServerOfChangedConfiguration(CommandRunner& runner);

    // A record is ours when its comment holds the marker text.
    static bool isOurComment(const std::optional<std::string>& comment);

private:
    Result<std::shared_ptr<ShareRecordStore>> openNode();

    std::optional<std::filesystem::path> path_;
    bool openForWriting_;
    CommandRunner& runner_;
    ShareRecordStoreOpener openNode_;
    std::shared_ptr<ShareRecordStore> node_;
    std::optional<std::string> pathContent_;
    std::optional<FileAttributes> pathAttributes_;
    StringEncoding encodingUsedToReadFile_ = StringEncoding::None;
    std::optional<std::vector<std::string>> lines_;
    std::optional<std::vector<std::string>> linesFromIncludeFiles_;
    std::optional<std::set<std::string>> currentShareNames_;
};

} // namespace tarvo::tool
