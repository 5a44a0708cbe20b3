/*
 * Models one smb.conf file. Its text is read lazily, decoded with the first encoding that fits,
 * and cached together with the lines derived from it and from its include files. The file's
 * attributes are remembered at load time. Every save first checks that the file is still that
 * version, then writes it in the encoding it was read in when possible, refreshes the caches and
 * tells the SMB server to reload. _appendNewContent wraps saving in a loop that rereads the file
 * and retries when it has changed underneath.
 */
#include "tool/sharing/TMSharingConfiguration.h"

#include <algorithm>
#include <system_error>

#include "platform/foundation/Files.h"
#include "support/TRLogger.h"
#include "tool/sharing/SambaReload.h"
#include "tool/sharing/SharingErrors.h"
#include "tool/sharing/SmbConfLine.h"
#include "tool/sharing/UsershareStore.h"
#include "tool/sharing/Utf8Reader.h"

namespace tarvo::tool {

namespace {

using support::TRLogger;

constexpr std::size_t kMaximumFileSize = 16 * 1024 * 1024;
constexpr std::size_t kShortestWritableLength = 25;
constexpr int kAppendAttempts = 9;
constexpr int kLastNumberedName = 999;

void logAt(int level, const std::string& message) {
    TRLogger::sharedLogger().logWithAdditional(nullptr, level, message);
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    auto bytes = Files::readAll(path, kMaximumFileSize);
    // A read that fails gives no bytes. Those decode as empty UTF-8 text, so an unreadable
    // smb.conf loads as an empty one.
    return bytes ? std::move(bytes).value() : std::vector<std::uint8_t>();
}

std::size_t pieceCount(std::string_view text) {
    // Counts newline-separated pieces the same way SmbConfLine::pieces does, so "a\nb\n" gives 3.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

} // namespace

TMSharingConfiguration::TMSharingConfiguration(std::optional<std::filesystem::path> path,
                                               bool forWriting, CommandRunner& runner,
                                               ShareRecordStoreOpener openNode)
    : path_(std::move(path)), openForWriting_(forWriting), runner_(runner),
      openNode_(std::move(openNode)) {
    if (path_) {
        std::error_code ec;
        // A size that cannot be read counts as 0 and only triggers the log line below.
        // Construction never fails.
        auto size = std::filesystem::file_size(*path_, ec);
        if (ec) {
            size = 0;
        }
        // Warns on anything of 24 bytes or fewer, the lengths that _saveContent refuses to write.
        if (size <= kShortestWritableLength - 1) {
            logAt(TRLogger::kInfo, "length of " + path_->string() + " is suspiciously short -- " +
                                       std::to_string(size));
        }
    }
}

std::unique_ptr<TMSharingConfiguration>
TMSharingConfiguration::defaultConfigurationForWriting(bool forWriting, CommandRunner& runner) {
    // With no path the model reads as empty text, and _saveContent returns false because there are
    // no file attributes to compare.
    return std::make_unique<TMSharingConfiguration>(std::nullopt, forWriting, runner,
                                                    UsershareStore::machineStore(runner));
}

Result<std::string> TMSharingConfiguration::_pathContent() {
    if (pathContent_) {
        return *pathContent_;
    }
    const std::string where = path_ ? path_->string() : std::string("(no path)");
    // The attributes are taken before the bytes: a change in between then
    // makes the next save refuse rather than overwrite it unseen.
    auto attributes = path_ ? SmbConfFile::attributes(*path_) : std::nullopt;
    auto bytes = path_ ? readBytes(*path_) : std::vector<std::uint8_t>();
    TARVO_TRY_ASSIGN(text, _tryToConvertData(bytes));
    // The cache and the attributes are set only after decoding succeeds, so a failed load leaves
    // the model unloaded and the next call tries again.
    pathContent_ = text;
    logAt(TRLogger::kDebug, "loaded from " + where + ": " + std::to_string(pieceCount(text)) +
                                " lines, " + std::to_string(Utf8Reader::count(text)) +
                                " characters, " + std::to_string(bytes.size()) + " bytes");
    pathAttributes_ = attributes;
    return text;
}

Result<std::string> TMSharingConfiguration::_tryToConvertData(std::span<const std::uint8_t> bytes) {
    // The first encoding in the reading order that decodes the bytes wins.
    for (StringEncoding encoding : SmbConfEncoding::readingOrder()) {
        if (auto text = _tryToConvertData(bytes, encoding)) {
            return std::move(*text);
        }
    }
    return SharingErrors::internalInconsistency("can't decode smb.conf data of length " +
                                                std::to_string(bytes.size()));
}

std::optional<std::string>
TMSharingConfiguration::_tryToConvertData(std::span<const std::uint8_t> bytes,
                                          StringEncoding encoding) {
    auto text = SmbConfEncoding::decode(bytes, encoding);
    if (text) {
        // Every successful decode records its encoding, including the decodes of include files.
        // The last file decoded therefore decides which encoding later saves prefer.
        encodingUsedToReadFile_ = encoding;
    }
    return text;
}

Result<std::vector<std::string>> TMSharingConfiguration::_lines() {
    if (!lines_) {
        TARVO_TRY_ASSIGN(content, _pathContent());
        // Lines are derived from the cached content. _invalidateLines alone rebuilds them from the
        // same text, while _invalidatePathContent forces a new read of the file.
        lines_ = SmbConfLine::linesFromContent(content);
    }
    return *lines_;
}

Result<std::vector<std::string>> TMSharingConfiguration::_linesFromIncludeFiles() {
    if (linesFromIncludeFiles_) {
        return *linesFromIncludeFiles_;
    }
    TARVO_TRY_ASSIGN(mainLines, _lines());
    std::vector<std::string> included;
    for (const auto& line : mainLines) {
        // Only directives in the main file are followed. Include lines inside included files are
        // not read, and each path is used as written.
        auto includePath = SmbConfLine::includePath(line);
        if (!includePath) {
            continue;
        }
        auto bytes = readBytes(*includePath);
        // An empty file is skipped with the same log line as an unreadable one.
        if (bytes.empty()) {
            logAt(TRLogger::kDebug,
                  "could not load content from " + *includePath + " for SMB include directive");
            continue;
        }
        auto text = _tryToConvertData(bytes);
        if (!text) {
            logAt(TRLogger::kDebug, "could not translate content from " + *includePath +
                                        " for SMB include directive");
            continue;
        }
        auto lines = SmbConfLine::linesFromContent(*text);
        included.insert(included.end(), lines.begin(), lines.end());
    }
    linesFromIncludeFiles_ = std::move(included);
    return *linesFromIncludeFiles_;
}

Result<std::vector<std::string>> TMSharingConfiguration::_linesAll() {
    TARVO_TRY_ASSIGN(all, _lines());
    TARVO_TRY_ASSIGN(included, _linesFromIncludeFiles());
    // Main-file lines come first, then each include file's lines in directive order. The combined
    // list is a fresh copy and is not cached.
    all.insert(all.end(), included.begin(), included.end());
    return all;
}

void TMSharingConfiguration::_invalidateLines() {
    lines_.reset();
    linesFromIncludeFiles_.reset();
}

void TMSharingConfiguration::_invalidatePathContent() {
    pathContent_.reset();
    _invalidateLines();
}

Result<std::map<std::string, std::string>> TMSharingConfiguration::readShareInfoFromSmbDotConf() {
    TARVO_TRY_ASSIGN(lines, _lines());
    std::map<std::string, std::string> shares;
    std::optional<std::string> stanza;
    bool marked = false;
    std::optional<std::string> folder;
    // A share counts only once one stanza has both the Tarvo comment and a path, in either order.
    // "[Backup]", "path = /srv/tm", "comment = Used by Tarvo" gives Backup → /srv/tm.
    for (const auto& line : lines) {
        if (auto name = SmbConfLine::shareName(line)) {
            // A new header resets the marker and the path, so neither carries over from the
            // previous stanza.
            stanza = std::move(name);
            marked = false;
            folder.reset();
            continue;
        }
        // Lines before the first header are ignored, as is the rest of a stanza that has already
        // been recorded.
        if (!stanza) {
            continue;
        }
        if (!marked) {
            marked = SmbConfLine::commentContainsTarvo(line);
        }
        if (!folder) {
            // Only the first path line of a stanza is kept.
            folder = SmbConfLine::path(line);
        }
        if (marked && folder) {
            // A later stanza with the same name replaces the earlier entry.
            shares[*stanza] = *folder;
            stanza.reset();
        }
    }
    return shares;
}

std::optional<std::string>
TMSharingConfiguration::_uniqueShareNameBasedOn(const std::string& wanted) {
    logAt(TRLogger::kDebug, "looking for a unique name");
    // A failure to list the names counts as no names taken.
    const auto taken = _currentShareNames().value_or(std::set<std::string>());
    if (!taken.contains(wanted)) {
        return wanted;
    }
    for (int number = 2; number <= kLastNumberedName; ++number) {
        // The number is appended with no separator. With "Backup" taken, "Backup2" is tried first,
        // then on up to "Backup999".
        std::string candidate = wanted + std::to_string(number);
        if (!taken.contains(candidate)) {
            return candidate;
        }
    }
    // When the wanted name and every numbered form up to 999 are taken, no name is offered.
    return std::nullopt;
}

Result<std::vector<std::uint8_t>>
TMSharingConfiguration::_dataUsingBestEncodingForContent(std::string_view text) const {
    return SmbConfEncoding::bestData(text, encodingUsedToReadFile_);
}

Result<bool> TMSharingConfiguration::_saveContent(const std::string& text) {
    auto current = path_ ? SmbConfFile::attributes(*path_) : std::nullopt;
    // A missing file, a model that never loaded, or a file changed since loading all give false
    // rather than an error. That lets _appendNewContent reload and retry.
    if (!current || !pathAttributes_ || !current->sameVersionAs(*pathAttributes_)) {
        return false;
    }
    TARVO_TRY_ASSIGN(bytes, _dataUsingBestEncodingForContent(text));
    logAt(TRLogger::kDebug, "will write to " + path_->string() + ": " +
                                std::to_string(pieceCount(text)) + " lines, " +
                                std::to_string(Utf8Reader::count(text)) + " characters, " +
                                std::to_string(bytes.size()) + " bytes, replacing " +
                                std::to_string(current->size) + " bytes");
    // The size check comes after encoding, so it applies to the bytes to be written, not to the
    // character count.
    if (bytes.size() < kShortestWritableLength) {
        return SharingErrors::range("can't write length " + std::to_string(bytes.size()) +
                                    " to smb.conf");
    }
    // The current attributes are passed on so the replacement keeps the file's owner, group and
    // mode.
    if (auto written = SmbConfFile::replace(*path_, bytes, *current); !written) {
        logAt(TRLogger::kDebug,
              "writing " + path_->string() + " failed: " + written.error().toString());
        // A failed write also reports false. The old file stays, and the caches still hold the
        // state from before the attempt.
        return false;
    }
    pathContent_ = text;
    // Refreshed from the file just written, so the next save compares against it and not against
    // the version it replaced.
    pathAttributes_ = SmbConfFile::attributes(*path_);
    _invalidateLines();
    // Runs only after a successful write, and may block for the configured reload delay.
    notifyServerOfChangedConfiguration(runner_);
    return true;
}

Result<bool> TMSharingConfiguration::_saveLines(const std::vector<std::string>& lines) {
    std::string text;
    // Joins the lines with "\n" and adds no trailing newline, so ["a","b"] gives "a\nb".
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return _saveContent(text);
}

Result<bool> TMSharingConfiguration::_appendNewContent(const std::string& text) {
    const std::string where = path_ ? path_->string() : std::string("(no path)");
    for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
        // The first attempt may use cached content; later attempts reread the file after the
        // invalidation below.
        TARVO_TRY_ASSIGN(content, _pathContent());
        // The text is appended as given with no newline inserted, so any separating newline must
        // be part of the text.
        TARVO_TRY_ASSIGN(saved, _saveContent(content + text));
        // An error ends the loop at once. Only a refused save, such as one for a file changed
        // since loading, is retried, up to nine attempts in all.
        if (saved) {
            logAt(TRLogger::kDebug, "saving to " + where + " succeeded");
            return true;
        }
        _invalidatePathContent();
    }
    logAt(TRLogger::kDebug, "saving to " + where + " failed");
    return false;
}

bool TMSharingConfiguration::setSambaLoggingLevel(std::int64_t) {
    return false;
}

bool TMSharingConfiguration::_lineIsLoggingLine(std::string_view line) {
    return SmbConfLine::isLoggingLine(line);
}

void TMSharingConfiguration::notifyServerOfChangedConfiguration(CommandRunner& runner) {
    // Uses the default sleeper, so the calling thread sleeps for any configured delay.
    SambaReload::notify(runner);
}

} // namespace tarvo::tool
