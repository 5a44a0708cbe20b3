/*
 * Helpers for tests that run the built shareTool as a child process and lay out folders for it.
 * runShareTool adds a "result path" entry to the caller's instructions and starts the tool with
 * HOME, TARVO_ROOT when set, and PKEXEC_UID when a requesting user is given. It then writes the
 * length-prefixed instruction archive to the tool's pipe, closes the pipe, waits, and collects the
 * result file and stderr into one outcome. PrivateMusicTree builds an owner's music folders and
 * sets permissions so only that owner can reach the songs.
 */
#include "tests/tool/ShareToolRun.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/directory/AccountLookup.h"
#include "support/InstructionArchive.h"
#include "tests/support/TestProcess.h"

namespace tarvo::tool {

namespace t = tarvo::testing;

bool ShareToolOutcome::exitedWith(int code) const {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

ShareToolOutcome runShareTool(PlistValue::Dictionary instructions, const std::string& home,
                              std::optional<uid_t> requestingUser) {
    t::TempDir dir;
    const auto resultPath = dir / "result";
    // The file is seeded with text the tool would replace and made writable by all (0666), so the
    // tool can write it whatever user it runs as; a run that never writes it shows the seed text
    // in the outcome.
    t::writeFile(resultPath, "untouched");
    chmod(resultPath.c_str(), 0666);
    instructions["result path"] = PlistValue::string(resultPath.string());

    t::ProcessOptions options;
    options.stderrPath = dir / "stderr.txt";
    options.environment.push_back("HOME=" + home);
    if (const char* root = std::getenv("TARVO_ROOT")) {
        options.environment.push_back(std::string("TARVO_ROOT=") + root);
    }
    if (requestingUser) {
        options.environment.push_back("PKEXEC_UID=" + std::to_string(*requestingUser));
    }
    auto process = t::TestProcess::start({t::builtProgram("shareTool").string()}, options);
    ShareToolOutcome outcome;
    // When the tool cannot be started, the outcome is returned with no status and empty result and
    // console.
    if (!process) {
        return outcome;
    }
    auto archive = support::InstructionArchive::encode(instructions);
    // The frame is the archive length as an 8-byte integer in host byte order, followed by the
    // archive itself; for example, a 300-byte archive goes out as 308 bytes.
    std::uint64_t length = archive.size();
    std::vector<std::uint8_t> bytes(sizeof length);
    std::memcpy(bytes.data(), &length, sizeof length);
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    // The loop repeats write because a single call may send only part of the buffer. An error or a
    // zero-byte write stops sending, and the tool is still waited on.
    for (std::size_t sent = 0; sent < bytes.size();) {
        ssize_t count = write(process->pipe(), bytes.data() + sent, bytes.size() - sent);
        if (count <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(count);
    }
    // Closing the pipe gives the tool end of input before this side starts waiting for it to exit.
    process->closePipe();
    outcome.status = process->wait();
    outcome.result = t::readFile(resultPath);
    outcome.console = t::readFile(dir / "stderr.txt");
    return outcome;
}

std::optional<uid_t> userIdInRoot(const std::string& name) {
    auto user = directory::AccountLookup::userNamed(name);
    // A missing user maps to an empty optional rather than a uid.
    return user ? std::optional<uid_t>(user->uid) : std::nullopt;
}

PrivateMusicTree::PrivateMusicTree(const std::filesystem::path& root, const std::string& firstSong,
                                   const std::string& secondSong)
    : owner(root / "Users" / "fan"), music(owner / "Music"), tree(music / "Ke$ha \"Live\" ") {
    // The root and the owner's home get 0711 so other users can pass through them but not list
    // them. Music, the tree and disc 2 get 0700 and the songs 0600, so only their owner can open
    // them.
    chmod(root.c_str(), 0711);
    std::filesystem::create_directories(root / "Users" / "Shared");
    std::filesystem::create_directories(tree / "disc 2");
    std::ofstream(this->firstSong()) << firstSong;
    std::ofstream(this->secondSong()) << secondSong;
    chmod(owner.c_str(), 0711);
    for (const auto& folder : {music, tree, tree / "disc 2"}) {
        chmod(folder.c_str(), 0700);
    }
    for (const auto& file : {this->firstSong(), this->secondSong()}) {
        chmod(file.c_str(), 0600);
    }
}

} // namespace tarvo::tool
