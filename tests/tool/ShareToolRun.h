#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace tarvo::tool {

// What one run of the real shareTool left: its wait status, the result
// file ("untouched" when the tool never wrote it) and its console.
struct ShareToolOutcome {
    std::optional<int> status;
    std::string result;
    std::string console;

    bool exitedWith(int code) const;
};

// Runs the built shareTool with one instruction dictionary, under the
// current system root (TARVO_ROOT), with `home` as HOME. With
// `requestingUser` the tool takes that uid as its real user, as a privileged
// launch would.
ShareToolOutcome runShareTool(PlistValue::Dictionary instructions, const std::string& home,
                              std::optional<uid_t> requestingUser = std::nullopt);

// The uid of `name` in the user database under the current system root.
std::optional<uid_t> userIdInRoot(const std::string& name);

// A music tree private to its owner under the current system root: the
// owner's home and "Music" searchable by its owner only, a folder named
// `Ke$ha "Live" ` holding "a'b$(x).mp3" and "disc 2/track.mp3" (mode 0600),
// and "/Users/Shared" for the tool's files. The root itself is 0711.
struct PrivateMusicTree {
    PrivateMusicTree(const std::filesystem::path& root, const std::string& firstSong,
                     const std::string& secondSong);

    std::filesystem::path owner; // /Users/fan
    std::filesystem::path music; // its Music folder
    std::filesystem::path tree;  // the shared folder inside Music
    std::filesystem::path firstSong() const { return tree / "a'b$(x).mp3"; }
    std::filesystem::path secondSong() const { return tree / "disc 2" / "track.mp3"; }
};

} // namespace tarvo::tool
