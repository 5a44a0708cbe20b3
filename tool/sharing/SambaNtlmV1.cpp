/*
 * Switches Samba's "ntlm auth" in the [global] stanza by editing smb.conf as text. GlobalStanza
 * splits the content into raw pieces and logical lines, then finds the stanza's bounds, its "ntlm
 * auth" lines and the marker line. permittedContent and restoredContent build on it as pure text
 * changes that answer nothing when no change is needed. changeDocument reads the configuration's
 * content, applies one of them and saves, retrying after a save that reports a conflict. The
 * CommandRunner entry points first build the machine's configuration.
 */
#include "tool/sharing/SambaNtlmV1.h"

#include <cctype>
#include <functional>
#include <vector>

#include "support/TRLogger.h"
#include "tool/sharing/SambaReload.h"
#include "tool/sharing/SmbConfLine.h"
#include "tool/sharing/TMSharingConfiguration.h"
#include "tool/sharing/UsershareStore.h"

namespace tarvo::tool {

namespace {

using support::TRLogger;

constexpr std::string_view kKey = "ntlm auth";
constexpr std::string_view kIndent = "   ";
// The number of read–change–save rounds tried before giving up.
constexpr int kSaveAttempts = 9;

void logAt(int level, const std::string& message) {
    TRLogger::sharedLogger().logWithAdditional(nullptr, level, message);
}

// Lowercases byte by byte for ASCII only; it is used for the stanza name and the setting's value.
std::string lowered(std::string_view text) {
    std::string result;
    for (char c : text) {
        result.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return result;
}

// Trims spaces and tabs only; a line made of nothing but blanks gives an empty string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The [global] stanza of a document, in raw pieces, and what it holds.
struct GlobalStanza {
    std::vector<std::string> pieces;
    std::optional<std::size_t> header;      // first piece after the "[global]" line
    std::size_t end = 0;                    // first piece after the stanza
    std::vector<LogicalLine> settings;      // the "ntlm auth" lines, in order
    std::optional<std::size_t> marker;      // piece index of our marker line
    std::optional<std::string> markerValue; // the earlier value it keeps

    // Logical lines refer to pieces by firstPiece and pieceCount. `end` stays at the piece count
    // when no header follows [global].
    explicit GlobalStanza(std::string_view content) {
        for (auto piece : SmbConfLine::pieces(content)) {
            pieces.emplace_back(piece);
        }
        end = pieces.size();
        bool inside = false;
        for (auto& line : SmbConfLine::logicalLines(content)) {
            if (auto name = SmbConfLine::shareName(line.text)) {
                if (inside) {
                    // A header seen while inside [global] closes the stanza, so the loop stops
                    // there.
                    end = line.firstPiece;
                    break;
                }
                // Any header other than global sets `inside` to false, so a non-global stanza
                // before [global] is skipped.
                inside = lowered(*name) == "global";
                if (inside) {
                    // New lines go here when the stanza has no setting and no marker.
                    header = line.firstPiece + line.pieceCount;
                }
                continue;
            }
            if (!inside) {
                continue;
            }
            const std::string text = trimmed(line.text);
            // The marker is tested before the parameter, so our comment never counts as a setting.
            // When several marker lines exist, the last one wins, and its text after the prefix is
            // the kept value.
            if (text.starts_with(SambaNtlmV1::kMarker)) {
                marker = line.firstPiece;
                markerValue = text.substr(SambaNtlmV1::kMarker.size());
            } else if (SmbConfLine::parameter(line.text, kKey)) {
                settings.push_back(std::move(line));
            }
        }
    }

    std::optional<std::string> currentValue() const {
        if (settings.empty()) {
            return std::nullopt;
        }
        // With several "ntlm auth" lines, the value of the last one is taken.
        return SmbConfLine::parameter(settings.back().text, kKey);
    }

    // The content with the setting lines and the marker left out, and
    // `replacement` placed where the first of them stood (or right after the
    // header when there were none).
    std::string rewritten(const std::vector<std::string>& replacement) const {
        // `dropped` marks the pieces to skip, and `at` keeps the lowest dropped index, which is
        // where the first removed line stood.
        std::vector<bool> dropped(pieces.size(), false);
        std::optional<std::size_t> at;
        auto drop = [&](std::size_t first, std::size_t count) {
            for (std::size_t i = first; i < first + count; ++i) {
                dropped[i] = true;
            }
            at = at ? std::min(*at, first) : first;
        };
        for (const auto& line : settings) {
            drop(line.firstPiece, line.pieceCount);
        }
        if (marker) {
            drop(*marker, 1);
        }
        std::vector<std::string> out;
        // Without a [global] stanza, a new one carrying the replacement is put before all the
        // existing text.
        if (!header) {
            out.emplace_back("[global]");
            out.insert(out.end(), replacement.begin(), replacement.end());
        }
        // Insert at the first removed line, else right after the header; the fallback of 0 is
        // unused when there is no header.
        const std::size_t insertAt = at.value_or(header.value_or(0));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The replacement goes before piece `insertAt`, even when that piece is itself
            // dropped, so it takes the place of the old line.
            if (header && i == insertAt) {
                out.insert(out.end(), replacement.begin(), replacement.end());
            }
            if (!dropped[i]) {
                out.push_back(pieces[i]);
            }
        }
        // When the header is the last piece (e.g. "[global]" ends the file), insertAt equals the
        // piece count and the replacement is appended.
        if (header && insertAt >= pieces.size()) {
            out.insert(out.end(), replacement.begin(), replacement.end());
        }
        std::string text;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Pieces are joined with "\n", and no newline is added after the last one.
            text += (i > 0 ? "\n" : "") + out[i];
        }
        return text;
    }
};

bool permits(const std::optional<std::string>& value) {
    // Counts both the permitted value and "yes", ignoring case.
    return value && (lowered(*value) == SambaNtlmV1::kPermitted || lowered(*value) == "yes");
}

std::string settingLine(std::string_view value) {
    return std::string(kIndent) + "ntlm auth = " + std::string(value);
}

// Applies `change` to the document and saves it, reloading and trying again
// when somebody else changed the file in between.
Result<bool>
changeDocument(TMSharingConfiguration& configuration,
               const std::function<std::optional<std::string>(std::string_view)>& change) {
    // A configuration without a path, or whose file does not exist, answers NO rather than an
    // error.
    if (!configuration.path() || !std::filesystem::exists(*configuration.path())) {
        logAt(TRLogger::kInfo, "no smb.conf to change for NTLMv1");
        return false;
    }
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        TARVO_TRY_ASSIGN(content, configuration._pathContent());
        // When the change function answers nothing, the content is already as wanted, so the
        // answer is YES without saving.
        auto changed = change(content);
        if (!changed) {
            return true;
        }
        TARVO_TRY_ASSIGN(saved, configuration._saveContent(*changed));
        // When the save answers NO, the file changed in between; the cached content is dropped so
        // that the next round reads it again.
        if (saved) {
            return true;
        }
        configuration._invalidatePathContent();
    }
    // All nine rounds failed to save.
    logAt(TRLogger::kInfo,
          "saving the NTLMv1 setting to " + configuration.path()->string() + " failed");
    return false;
}

TMSharingConfiguration machineConfiguration(CommandRunner& runner) {
    return TMSharingConfiguration(SambaReload::smbConfPath(), true, runner,
                                  UsershareStore::machineStore(runner));
}

} // namespace

std::optional<std::string> SambaNtlmV1::permittedContent(std::string_view content) {
    GlobalStanza global(content);
    // A marker means our setting is already in place; a value that already permits needs no change
    // either.
    if (global.marker || permits(global.currentValue())) {
        return std::nullopt;
    }
    // With "ntlm auth = no", the marker keeps "no", and the two new lines replace the old setting.
    const std::string earlier = global.currentValue().value_or(std::string(kNoEarlierValue));
    return global.rewritten(
        {std::string(kIndent) + std::string(kMarker) + earlier, settingLine(kPermitted)});
}

std::optional<std::string> SambaNtlmV1::restoredContent(std::string_view content) {
    GlobalStanza global(content);
    if (!global.marker) {
        return std::nullopt;
    }
    std::vector<std::string> replacement;
    // "(none)" means there was no earlier setting, so every "ntlm auth" line, ours included, is
    // removed. Otherwise the kept value, e.g. "no", comes back as "   ntlm auth = no" where the
    // first removed line stood.
    if (global.markerValue && *global.markerValue != kNoEarlierValue) {
        replacement.push_back(settingLine(*global.markerValue));
    }
    return global.rewritten(replacement);
}

Result<bool> SambaNtlmV1::permit(TMSharingConfiguration& configuration) {
    return changeDocument(configuration, permittedContent);
}

Result<bool> SambaNtlmV1::restore(TMSharingConfiguration& configuration) {
    return changeDocument(configuration, restoredContent);
}

bool SambaNtlmV1::apply(bool on, CommandRunner& runner) {
    // An error is logged and answers NO; otherwise the answer is the change's own YES or NO.
    auto applied = on ? permit(runner) : restore(runner);
    if (!applied) {
        logAt(TRLogger::kError,
              "NTLMv1 setting of Samba not changed: " + applied.error().toString());
        return false;
    }
    return *applied;
}

Result<bool> SambaNtlmV1::permit(CommandRunner& runner) {
    // A new machine configuration is built on each call.
    auto configuration = machineConfiguration(runner);
    return permit(configuration);
}

Result<bool> SambaNtlmV1::restore(CommandRunner& runner) {
    auto configuration = machineConfiguration(runner);
    return restore(configuration);
}

} // namespace tarvo::tool
