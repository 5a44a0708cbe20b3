/*
 * Runs the share tool as a separate process on plist requests built by request(), and checks what
 * the copy, move, replace, remove and trash commands leave on disk inside a temporary root. Each
 * fixture roots its paths in a fresh TempRoot opened to 0755 and passes a fixed admin home. The
 * requesting user is named by ID: here either nobody or an account made with useradd. The helpers
 * test extended attributes and stat items without following links, so ownership and quarantine
 * checks apply to links themselves. Each result comes back as the tool's result string and is
 * compared to kOk or kFail.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ToolCommands.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/ShareToolRun.h"

namespace tarvo::tool {
namespace {

namespace fs = std::filesystem;
namespace t = tarvo::testing;

// The uid commonly given to nobody; used as the requesting user so copied items must be handed to
// someone other than the user running the tests.
constexpr uid_t kNobody = 65534;
// Linux extended attribute names need the user. namespace. This one must be stripped from whatever
// the tool copies or installs.
constexpr const char* kQuarantine = "user.com.apple.quarantine";
constexpr const char* kOk = "tool result ok";
constexpr const char* kFail = "tool result fail";

// Builds the tool's instruction dictionary: the command name plus each key as a string value. A
// repeated key keeps its last value.
PlistValue::Dictionary request(const char* command,
                               std::initializer_list<std::pair<const char*, std::string>> keys) {
    PlistValue::Dictionary instructions{{"command", PlistValue::string(command)}};
    for (const auto& [key, value] : keys) {
        instructions[key] = PlistValue::string(value);
    }
    return instructions;
}

// Creates missing parent folders first, so a test can write a deep path in one call.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Asks only for the value's size and passes no buffer. A negative return means the attribute is
// absent or unreadable, and the l-variant inspects a link itself.
bool hasAttribute(const fs::path& path, const char* name) {
    return lgetxattr(path.c_str(), name, nullptr, 0) >= 0;
}

// Zero-initialized, so a failed lstat yields uid 0 and mode 0 rather than garbage.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

class FileCommands : public ::testing::Test {
protected:
    // Opened to 0755 so that users other than the owner can enter the root and read its folders.
    void SetUp() override { chmod(root_.path().c_str(), 0755); }
    const fs::path& root() const { return root_.path(); }
    std::string home() const { return (root() / "admin-home").string(); }

private:
    test::TempRoot root_;
};

TEST_F(FileCommands, CopyGivesTheWholeTreeToTheRequestingUserWithoutQuarantine) {
    // The dollar sign, quotes and trailing space in this folder name would break a shell command
    // built from the path.
    const fs::path source = root() / "Ke$ha \"Live\" ";
    write(source / "a'b$(x).mp3", "song");
    write(source / "disc 2" / "track.mp3", "track");
    write(root() / "outside.txt", "not part of the copy");
    fs::create_symlink(root() / "outside.txt", source / "link");
    for (const auto& item : {source, source / "a'b$(x).mp3", source / "disc 2" / "track.mp3"}) {
        // 6 is the byte length of the value string. Quarantine and a second attribute go on the
        // folder and both files, so the test can tell stripping quarantine apart from dropping all
        // attributes.
        ASSERT_EQ(lsetxattr(item.c_str(), kQuarantine, "0081;x", 6, 0), 0);
        ASSERT_EQ(lsetxattr(item.c_str(), "user.keep", "k", 1, 0), 0);
    }
    const fs::path destination = root() / "copy";

    auto run = runShareTool(
        request("copy file", {{"source path", source.string()}, {"destination path", destination}}),
        home(), kNobody);
    ASSERT_TRUE(run.exitedWith(0)) << run.console;
    EXPECT_EQ(run.result, kOk) << run.console;

    EXPECT_EQ(read(destination / "a'b$(x).mp3"), "song");
    EXPECT_EQ(read(destination / "disc 2" / "track.mp3"), "track");
    // Counts every entry under the destination: both files, the disc 2 folder and the link, four
    // in all.
    std::size_t items = 0;
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        ++items;
        EXPECT_EQ(statOf(entry.path()).st_uid, kNobody) << entry.path();
        EXPECT_FALSE(hasAttribute(entry.path(), kQuarantine)) << entry.path();
    }
    EXPECT_EQ(items, 4u);
    EXPECT_EQ(statOf(destination).st_uid, kNobody);
    EXPECT_FALSE(hasAttribute(destination, kQuarantine));
    EXPECT_TRUE(hasAttribute(destination / "a'b$(x).mp3", "user.keep"));
    // The link was copied as a link, and what it points to was left alone.
    EXPECT_TRUE(fs::is_symlink(destination / "link"));
    // The link target still belongs to uid 0, so the ownership change did not follow the link.
    EXPECT_EQ(statOf(root() / "outside.txt").st_uid, 0u);
    // The original keeps its attributes.
    EXPECT_TRUE(hasAttribute(source / "a'b$(x).mp3", kQuarantine));

    // Copying onto an existing item fails and leaves it as it was.
    write(root() / "taken.mp3", "keep me");
    run = runShareTool(request("copy file", {{"source path", (source / "a'b$(x).mp3").string()},
                                             {"destination path", root() / "taken.mp3"}}),
                       home(), kNobody);
    // An existing destination makes the copy fail rather than overwrite.
    EXPECT_EQ(run.result, kFail);
    EXPECT_EQ(read(root() / "taken.mp3"), "keep me");
}

TEST_F(FileCommands, MoveLeavesOwnersAloneAndNeverOverwrites) {
    write(root() / "from" / "song.mp3", "song");
    // A distinct owner lets the test see that a move keeps it.
    ASSERT_EQ(lchown((root() / "from" / "song.mp3").c_str(), 4242, 4242), 0);
    auto run = runShareTool(request("move file", {{"source path", (root() / "from").string()},
                                                  {"destination path", root() / "to"}}),
                            home(), kNobody);
    EXPECT_EQ(run.result, kOk) << run.console;
    EXPECT_FALSE(fs::exists(root() / "from"));
    EXPECT_EQ(statOf(root() / "to" / "song.mp3").st_uid, 4242u);
    // The moved folder keeps its ownership too; a move hands nothing to the requesting user.
    EXPECT_EQ(statOf(root() / "to").st_uid, 0u);

    write(root() / "other.mp3", "other");
    // The destination now exists as a folder, so the move must refuse rather than put the file
    // inside it or replace it.
    run = runShareTool(request("move file", {{"source path", (root() / "other.mp3").string()},
                                             {"destination path", root() / "to"}}),
                       home(), kNobody);
    EXPECT_EQ(run.result, kFail);
    EXPECT_EQ(read(root() / "other.mp3"), "other");
    EXPECT_EQ(read(root() / "to" / "song.mp3"), "song");
}

TEST_F(FileCommands, ReplaceSwapsInTheNewItemAndKeepsTheOldOneWhenItCannot) {
    const fs::path destination = root() / "Library" / "App";
    write(destination / "old.txt", "old");
    write(root() / "download" / "App" / "new.txt", "new");
    lsetxattr((root() / "download" / "App" / "new.txt").c_str(), kQuarantine, "q", 1, 0);

    // A source inside the destination cannot take its place: nothing is lost.
    auto run = runShareTool(request("replace item", {{"destination path", destination.string()},
                                                     {"source path", destination / "old.txt"}}),
                            home(), kNobody);
    // The source lies inside the destination, so a swap would have deleted it together with what
    // it replaces.
    EXPECT_EQ(run.result, kFail);
    EXPECT_EQ(read(destination / "old.txt"), "old");

    // A missing source must also fail before the old item is touched.
    run = runShareTool(
        request("replace item", {{"destination path", destination.string()},
                                 {"source path", (root() / "download" / "missing").string()}}),
        home(), kNobody);
    EXPECT_EQ(run.result, kFail);
    EXPECT_EQ(read(destination / "old.txt"), "old");

    run = runShareTool(
        request("replace item", {{"destination path", destination.string()},
                                 {"source path", (root() / "download" / "App").string()}}),
        home(), kNobody);
    EXPECT_EQ(run.result, kOk) << run.console;
    EXPECT_EQ(read(destination / "new.txt"), "new");
    EXPECT_FALSE(fs::exists(destination / "old.txt"));
    EXPECT_FALSE(fs::exists(root() / "download" / "App"));
    // The installed item goes to the requesting user and loses the quarantine set on it above.
    EXPECT_EQ(statOf(destination / "new.txt").st_uid, kNobody);
    EXPECT_FALSE(hasAttribute(destination / "new.txt", kQuarantine));
    // Nothing of the swap is left beside the destination.
    std::size_t siblings = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(destination.parent_path())) {
        ++siblings;
    }
    // Only App remains in Library, so no temporary or backup copy is left after the swap.
    EXPECT_EQ(siblings, 1u);
}

TEST_F(FileCommands, RemoveDeletesTreesAndFailsOnNothing) {
    write(root() / "gone" / "a" / "b.mp3", "b");
    EXPECT_EQ(
        runShareTool(request("remove file", {{"file path", (root() / "gone").string()}}), home())
            .result,
        kOk);
    EXPECT_FALSE(fs::exists(root() / "gone"));
    // Removing a path that no longer exists is a failure, not a no-op success.
    EXPECT_EQ(
        runShareTool(request("remove file", {{"file path", (root() / "gone").string()}}), home())
            .result,
        kFail);
    // A request with no file path fails too.
    EXPECT_EQ(runShareTool(request("remove file", {}), home()).result, kFail);
}

TEST_F(FileCommands, TrashGoesToTheRequestingUsersTrashWithItsInfo) {
    const fs::path etc = root() / "etc";
    // Empty account files give useradd a private database under the root, so the test user never
    // reaches the host's own files.
    for (const char* name : {"passwd", "group", "shadow", "gshadow"}) {
        write(etc / name, "");
    }
    fs::create_directories(root() / "home");
    // With --prefix, useradd works inside the root: it writes the root's account files and creates
    // the home beneath it, giving uid 4300 a home at root/home/fan.
    ASSERT_EQ(std::system(("useradd --prefix '" + root().string() +
                           "' -m -d /home/fan -s /bin/sh -u 4300 -U fan")
                              .c_str()),
              0);
    const fs::path home = root() / "home" / "fan";
    const fs::path music = home / "Music";
    write(music / "a'b$(x).mp3", "one");

    auto run =
        runShareTool(request("trash file", {{"file path", (music / "a'b$(x).mp3").string()}}),
                     this->home(), 4300);
    ASSERT_EQ(run.result, kOk) << run.console;
    // A new file with the same name forces the trash to choose another name for the second item.
    write(music / "a'b$(x).mp3", "two");
    run = runShareTool(request("trash file", {{"file path", (music / "a'b$(x).mp3").string()}}),
                       this->home(), 4300);
    ASSERT_EQ(run.result, kOk) << run.console;

    const fs::path trash = home / ".local" / "share" / "Trash";
    EXPECT_FALSE(fs::exists(music / "a'b$(x).mp3"));
    EXPECT_EQ(read(trash / "files" / "a'b$(x).mp3"), "one");
    // The first name is taken, so the second item gets " 2" inserted before its extension.
    EXPECT_EQ(read(trash / "files" / "a'b$(x) 2.mp3"), "two");
    for (const auto& folder : {trash, trash / "files", trash / "info"}) {
        EXPECT_EQ(statOf(folder).st_uid, 4300u) << folder;
        // Each trash folder must be owned by the requesting user with mode 0700.
        EXPECT_EQ(statOf(folder).st_mode & 0777, 0700u) << folder;
    }
    const std::string info = read(trash / "info" / "a'b$(x) 2.mp3.trashinfo");
    // Spaces in the home path and the quote, dollar sign and parentheses of the file name must
    // appear percent-encoded in the Path line.
    const std::string encoded =
        std::regex_replace(music.string(), std::regex(" "), "%20") + "/a%27b%24%28x%29.mp3";
    // Regex metacharacters in the encoded path are escaped before the pattern is built. The
    // deletion date must be given to the second, with no zone.
    EXPECT_TRUE(std::regex_match(
        info, std::regex("\\[Trash Info\\]\nPath=" +
                         std::regex_replace(encoded, std::regex("[.%$()]"), "\\$&") +
                         "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
                         "\\d\\d\n")))
        << info;
    EXPECT_EQ(statOf(trash / "info" / "a'b$(x) 2.mp3.trashinfo").st_uid, 4300u);

    // Trashing a missing file fails.
    run = runShareTool(request("trash file", {{"file path", (music / "missing.mp3").string()}}),
                       this->home(), 4300);
    EXPECT_EQ(run.result, kFail);
}

} // namespace
} // namespace tarvo::tool
