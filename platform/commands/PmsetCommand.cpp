/*
 * Stands in for pmset, keeping power settings in a property-list file under the system root.
 * Arguments are checked against a fixed table of setting names and value kinds, and each becomes a
 * change for the power sources currently selected. The file is read, merged source by source and
 * written back whole only when every argument has parsed. With -g alone, it prints the stored
 * dictionaries instead.
 */
#include "platform/commands/PmsetCommand.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::commands {

namespace {

constexpr std::string_view kSettingsFile =
    "/Library/Preferences/SystemConfiguration/com.apple.PowerManagement.plist";
// Holds the dictionary keys of the settings file, in print order; -c, -b and -u pick the first,
// second and third.
constexpr std::array<std::string_view, 3> kSources = {"AC Power", "Battery Power", "UPS Power"};

// Decides the range parseValue accepts: Minutes from 0 to 1440, Flag 0 or 1, Number any
// non-negative 64-bit value.
enum class Kind { Minutes, Flag, Number };

struct Setting {
    std::string_view name;
    Kind kind;
};

// The size in the array type must grow with each setting added.
constexpr std::array<Setting, 21> kSettings = {{
    {"sleep", Kind::Minutes},
    {"disksleep", Kind::Minutes},
    {"displaysleep", Kind::Minutes},
    {"womp", Kind::Flag},
    {"ring", Kind::Flag},
    {"autorestart", Kind::Flag},
    {"powerbutton", Kind::Flag},
    {"lidwake", Kind::Flag},
    {"acwake", Kind::Flag},
    {"lessbright", Kind::Flag},
    {"halfdim", Kind::Flag},
    {"sms", Kind::Flag},
    {"ttyskeepawake", Kind::Flag},
    {"powernap", Kind::Flag},
    {"standby", Kind::Flag},
    {"autopoweroff", Kind::Flag},
    {"tcpkeepalive", Kind::Flag},
    {"networkoversleep", Kind::Flag},
    {"hibernatemode", Kind::Number},
    {"standbydelay", Kind::Number},
    {"autopoweroffdelay", Kind::Number},
}};

const Setting* findSetting(std::string_view name) {
    auto found = std::find_if(kSettings.begin(), kSettings.end(),
                              [name](const Setting& s) { return s.name == name; });
    return found == kSettings.end() ? nullptr : &*found;
}

// The whole text must be a non-negative decimal integer, so "-5", "10m" and "" are refused. "2" is
// also refused for a Flag, and "1441" for a Minutes setting.
std::optional<std::int64_t> parseValue(const Setting& setting, std::string_view text) {
    std::int64_t value = 0;
    auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || rest != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    if (setting.kind == Kind::Flag && value > 1) {
        return std::nullopt;
    }
    if (setting.kind == Kind::Minutes && value > 24 * 60) {
        return std::nullopt;
    }
    return value;
}

// A missing, unreadable or non-dictionary file gives empty settings, so the first change writes a
// fresh file.
PlistValue::Dictionary load() {
    auto value = PropertyList::readFile(SystemRoot::resolve(kSettingsFile));
    if (value && value->asDictionary()) {
        return *value->asDictionary();
    }
    return {};
}

int print(std::ostream& out) {
    auto settings = load();
    for (auto source : kSources) {
        auto found = settings.find(source);
        // Sources that have no dictionary in the file are left out of the listing.
        if (found == settings.end() || found->second.asDictionary() == nullptr) {
            continue;
        }
        const PlistValue* values = &found->second;
        out << source << ":\n";
        for (const auto& [name, value] : *values->asDictionary()) {
            // A stored value that is not an integer prints as 0.
            out << " " << name << "\t" << value.asInteger().value_or(0) << "\n";
        }
    }
    return 0;
}

} // namespace

int pmsetCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // -g is recognised only as the sole argument; mixed with settings, it reads as an unknown
    // option.
    if (args.size() == 1 && args[0] == "-g") {
        return print(out);
    }
    // All sources are selected until -a, -b, -c or -u changes the choice, and a switch applies to
    // every setting after it. For example, "-b sleep 10 -a womp 1" gives battery sleep 10 plus
    // womp 1 for all three sources.
    std::vector<std::string_view> sources(kSources.begin(), kSources.end());
    struct Change {
        std::string_view source;
        std::string name;
        std::int64_t value;
    };
    std::vector<Change> changes;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-a" || arg == "-b" || arg == "-c" || arg == "-u") {
            sources = arg == "-a" ? std::vector<std::string_view>(kSources.begin(), kSources.end())
                      : arg == "-c" ? std::vector<std::string_view>{kSources[0]}
                      : arg == "-b" ? std::vector<std::string_view>{kSources[1]}
                                    : std::vector<std::string_view>{kSources[2]};
            continue;
        }
        const Setting* setting = findSetting(arg);
        // Returning here, and at the checks below, leaves the file untouched, because nothing is
        // written before the loop ends.
        if (setting == nullptr) {
            err << "pmset: unknown option \"" << arg << "\"\n";
            return 1;
        }
        if (i + 1 == args.size()) {
            err << "pmset: " << arg << " needs a value\n";
            return 1;
        }
        auto value = parseValue(*setting, args[++i]);
        if (!value) {
            err << "pmset: bad value \"" << args[i] << "\" for " << arg << "\n";
            return 1;
        }
        for (auto source : sources) {
            changes.push_back({source, arg, *value});
        }
    }
    // Empty arguments, or source switches alone, change nothing and print usage.
    if (changes.empty()) {
        err << "usage: pmset [-a|-b|-c|-u] SETTING VALUE ... | pmset -g\n";
        return 1;
    }

    auto settings = load();
    // Each change copies its source's dictionary, sets one key and stores it back. Later changes
    // therefore see earlier ones, and other keys stay as they were read.
    for (const auto& [source, name, value] : changes) {
        PlistValue::Dictionary values;
        if (auto found = settings.find(source);
            found != settings.end() && found->second.asDictionary() != nullptr) {
            values = *found->second.asDictionary();
        }
        values[name] = PlistValue::integer(value);
        settings[std::string(source)] = PlistValue::dictionary(std::move(values));
    }
    auto file = SystemRoot::resolve(kSettingsFile);
    std::error_code error;
    // A failure to create the directory is not reported here; writeFile's result decides the
    // outcome.
    std::filesystem::create_directories(file.parent_path(), error);
    if (auto written = PropertyList::writeFile(file, PlistValue::dictionary(settings)); !written) {
        err << "pmset: cannot write " << file.string() << ": " << written.error().toString()
            << "\n";
        return 1;
    }
    return 0;
}

} // namespace tarvo::commands
