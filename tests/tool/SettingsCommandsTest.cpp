/*
 * Runs the share tool as a child process with instruction dictionaries and checks what it leaves
 * in a fresh sandbox root. It covers ACL grants for the share login account on a private music
 * tree and the NTLMv1 preference, which is toggled with a marker and a saved earlier value. It
 * also covers the matching samba setting, removal of the product's files, and validation of pmset
 * options. runShareTool gives back the verdict line and the console text; every test or case
 * builds its own root, so no state carries over.
 */
#include <acl/libacl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "tests/platform/directory/DirectoryUsers.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/ShareToolRun.h"

namespace tarvo::tool {
namespace {

namespace fs = std::filesystem;

// The verdict lines the tool reports; a test compares `run.result` with them.
constexpr const char* kOk = "tool result ok";
constexpr const char* kFail = "tool result fail";
constexpr const char* kNtlmFile = "/Library/Preferences/com.apple.GSS.NTLM.plist";

// Parents are created first, so nested paths under a fresh root can be written in one call.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Whether a process with real and effective uid `uid` (and no groups) can
// list every folder and read every file of `tree`.
bool canReadEverything(uid_t uid, const fs::path& tree) {
    // The child switches identity so the test process keeps its own. Groups are cleared first so
    // that inherited groups cannot grant access, and the gid is set before the uid gives up the
    // privilege to change it. Exit 2 means the switch failed, 1 means something could not be read,
    // and 0 means success.
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
            setresuid(uid, uid, uid) != 0) {
            _exit(2);
        }
        std::error_code error;
        std::size_t files = 0;
        // The error_code form makes a denied folder end the loop with an error instead of throwing
        // in the forked child.
        fs::recursive_directory_iterator it(tree, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file()) {
                std::ifstream in(it->path());
                char c;
                // One byte is read per file, so an empty file would count as unreadable; every
                // file these tests write has content.
                if (!in.get(c)) {
                    _exit(1);
                }
                ++files;
            }
        }
        // A tree with no regular files, or one whose top cannot be listed, never passes.
        _exit(error || files == 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as not readable.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Builds a "set file permissions" instruction. A nullopt `add` leaves out "do add permissions", so
// the tool's default applies; for example (tree, nullopt, true) gives command, file path and "do
// include enclosure" only.
PlistValue::Dictionary permissions(const fs::path& path, std::optional<bool> add, bool enclosure) {
    PlistValue::Dictionary instructions{{"command", PlistValue::string("set file permissions")},
                                        {"file path", PlistValue::string(path.string())}};
    if (add) {
        instructions["do add permissions"] = PlistValue::boolean(*add);
    }
    if (enclosure) {
        instructions["do include enclosure"] = PlistValue::boolean(true);
    }
    return instructions;
}

TEST(SetFilePermissions, MakesAPrivateMusicTreeReadableForTheShareLoginAccountAndTakesItBack) {
    test::TempRoot root;
    const PrivateMusicTree songs(root.path(), "a", "b");
    const fs::path& owner = songs.owner;
    const fs::path& music = songs.music;
    const fs::path& tree = songs.tree;
    const std::string home = root.resolve("/admin").string();

    // The default instruction, with the enclosure included, must grant the account read access to
    // every item under `tree`.
    auto run = runShareTool(permissions(tree, std::nullopt, true), home);
    ASSERT_EQ(run.result, kOk) << run.console;
    auto account = userIdInRoot("TarvoDMS");
    ASSERT_TRUE(account) << "no share login account in the root's user database";
    EXPECT_TRUE(canReadEverything(*account, tree));
    // Search only on the enclosing folder: its other items stay unlisted.
    EXPECT_FALSE(canReadEverything(*account, music));
    // The owner's folder gives the account no listing either.
    EXPECT_FALSE(canReadEverything(*account, owner));

    // A song added later inherits the entry.
    write(tree / "disc 2" / "bonus.mp3", "c");
    // A folder created after the grant inherits it too, not just a file in an existing folder.
    fs::create_directory(tree / "disc 3");
    write(tree / "disc 3" / "later.mp3", "d");
    EXPECT_TRUE(canReadEverything(*account, tree / "disc 2"));
    EXPECT_TRUE(canReadEverything(*account, tree / "disc 3"));

    // An explicit false removes the grant, after which no entry may keep an extended ACL.
    run = runShareTool(permissions(tree, false, false), home);
    ASSERT_EQ(run.result, kOk) << run.console;
    EXPECT_FALSE(canReadEverything(*account, tree));
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        EXPECT_EQ(acl_extended_file(entry.path().c_str()), 0) << entry.path();
    }
    EXPECT_EQ(userIdInRoot("TarvoDMS"), account) << "the same account is granted each time";
}

// A nullopt "before" field means that key is not written; for an "after" field it means the key
// must be absent.
struct NtlmCase {
    const char* name;
    std::optional<bool> ntlmV1; // "NTLMv1" before
    std::optional<bool> marker; // "NTLMv1SetByTarvo" before
    const char* command;
    const char* verdict;
    std::optional<bool> ntlmV1After; // nothing: the key is absent
    std::optional<bool> markerAfter;
    std::optional<bool> savedAfter; // "NTLMv1.old"
};

std::optional<bool> flag(const test::TempRoot& root, const char* key) {
    auto file = PropertyList::readFile(root.resolve(kNtlmFile));
    const PlistValue* value = file ? file->find(key) : nullptr;
    return value ? value->asBoolean() : std::nullopt;
}

TEST(SetNtlmV1, OnAndOffRoundTripThePreferenceFile) {
    // For example "on saves an earlier NO": NTLMv1 is false before, and after "on" NTLMv1 and the
    // marker are true and NTLMv1.old holds false. When NTLMv1 is already forced on, no marker is
    // written, so a later "off" leaves the setting alone.
    const NtlmCase cases[] = {
        {"on from nothing", std::nullopt, std::nullopt, "set NTLMv1 on", kOk, true, true,
         std::nullopt},
        {"on saves an earlier NO", false, std::nullopt, "set NTLMv1 on", kOk, true, true, false},
        {"already forced on: no marker", true, std::nullopt, "set NTLMv1 on", kOk, true,
         std::nullopt, std::nullopt},
        {"off restores the earlier NO", true, true, "set NTLMv1 off", kOk, false, std::nullopt,
         std::nullopt},
        {"off without the marker changes nothing", true, std::nullopt, "set NTLMv1 off", kOk, true,
         std::nullopt, std::nullopt},
        {"off with the marker but no setting fails", std::nullopt, true, "set NTLMv1 off", kFail,
         std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempRoot root;
        PlistValue::Dictionary before;
        if (c.ntlmV1) {
            before["NTLMv1"] = PlistValue::boolean(*c.ntlmV1);
        }
        if (c.marker) {
            before["NTLMv1SetByTarvo"] = PlistValue::boolean(*c.marker);
        }
        // Only this case seeds a saved value, picked out by its name.
        if (std::string(c.name) == "off restores the earlier NO") {
            before["NTLMv1.old"] = PlistValue::boolean(false);
        }
        // When nothing is seeded no preferences file exists, so the tool must create it.
        if (!before.empty()) {
            fs::create_directories(root.resolve("/Library/Preferences"));
            ASSERT_TRUE(
                PropertyList::writeFile(root.resolve(kNtlmFile), PlistValue::dictionary(before)));
        }
        auto run = runShareTool({{"command", PlistValue::string(c.command)}},
                                root.resolve("/admin").string());
        // The process exits 0 even for a fail verdict; the outcome is carried only in the result
        // line.
        EXPECT_TRUE(run.exitedWith(0)) << c.name;
        EXPECT_EQ(run.result, c.verdict) << c.name << run.console;
        EXPECT_EQ(flag(root, "NTLMv1"), c.ntlmV1After) << c.name;
        EXPECT_EQ(flag(root, "NTLMv1SetByTarvo"), c.markerAfter) << c.name;
        EXPECT_EQ(flag(root, "NTLMv1.old"), c.savedAfter) << c.name;
    }
}

// The round trip must restore the exact dictionary, unrelated key included, with no marker or
// saved value left behind.
TEST(SetNtlmV1, OnThenOffLeavesTheFileAsItWas) {
    test::TempRoot root;
    fs::create_directories(root.resolve("/Library/Preferences"));
    ASSERT_TRUE(PropertyList::writeFile(
        root.resolve(kNtlmFile), PlistValue::dictionary({{"NTLMv1", PlistValue::boolean(false)},
                                                         {"other", PlistValue::integer(7)}})));
    const std::string home = root.resolve("/admin").string();
    ASSERT_EQ(runShareTool({{"command", PlistValue::string("set NTLMv1 on")}}, home).result, kOk);
    EXPECT_EQ(flag(root, "NTLMv1"), true);
    ASSERT_EQ(runShareTool({{"command", PlistValue::string("set NTLMv1 off")}}, home).result, kOk);
    auto after = PropertyList::readFile(root.resolve(kNtlmFile));
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, PlistValue::dictionary({{"NTLMv1", PlistValue::boolean(false)},
                                              {"other", PlistValue::integer(7)}}));
}

// "on" rewrites samba's `ntlm auth` line, and "off" must restore the original text exactly, the
// other sections included.
TEST(SetNtlmV1, OnAndOffTakeEffectInSambasConfigurationAndPutItsValueBack) {
    test::TempRoot root;
    const std::string original = "[global]\n   workgroup = MUSIC\n   ntlm auth = no\n\n"
                                 "[songs]\n   path = /srv/songs\n";
    root.write("/etc/samba/smb.conf", original);
    const std::string home = root.resolve("/admin").string();
    auto smbConf = [&] {
        std::ifstream in(root.resolve("/etc/samba/smb.conf"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    ASSERT_EQ(runShareTool({{"command", PlistValue::string("set NTLMv1 on")}}, home).result, kOk);
    EXPECT_NE(smbConf().find("ntlm auth = ntlmv1-permitted"), std::string::npos) << smbConf();
    ASSERT_EQ(runShareTool({{"command", PlistValue::string("set NTLMv1 off")}}, home).result, kOk);
    EXPECT_EQ(smbConf(), original);
}

TEST(RemoveTarvoDirectories, RemovesTheProductsFilesAndWritesNoVerdictWhenNothingExisted) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    test::DirectoryRoot directory;
    const test::TempRoot& root = directory.root();
    const std::string home = root.resolve("/admin").string();
    // When none of the product's files exist, the verdict is "untouched" rather than ok.
    auto run = runShareTool({{"command", PlistValue::string("remove tarvo directories")}}, home);
    EXPECT_TRUE(run.exitedWith(0));
    EXPECT_EQ(run.result, "untouched");

    // A user with a home gives the per-user Library paths below a place to exist.
    directory.addUser("fan", 4301);
    const fs::path userHome = root.resolve("/home/fan");
    const fs::path removed[] = {
        root.resolve("/Users/Shared/Tarvo/Shares.plist"),
        userHome / "Library/Application Support/TarvoV2/state",
        userHome / "Library/Preferences/com.tarvo.panelApp2.plist",
        userHome / "Library/Saved Application State/com.tarvo.autoSetup.savedState/x",
        root.resolve("/Library/Logs/TarvoLibraryServer/log.txt"),
    };
    for (const auto& path : removed) {
        write(path, "x");
    }
    write(userHome / "Library/Preferences/com.other.plist", "kept");

    run = runShareTool({{"command", PlistValue::string("remove tarvo directories")}}, home);
    EXPECT_TRUE(run.exitedWith(0));
    EXPECT_EQ(run.result, kOk) << run.console;
    // Files directly in Preferences are removed one by one; for the other entries the enclosing
    // folder goes. An unrelated preferences file and /Users/Shared itself remain.
    for (const auto& path : removed) {
        EXPECT_FALSE(
            fs::exists(path.parent_path().filename() == "Preferences" ? path : path.parent_path()))
            << path;
    }
    EXPECT_TRUE(fs::exists(userHome / "Library/Preferences/com.other.plist"));
    EXPECT_TRUE(fs::exists(root.resolve("/Users/Shared")));
}

TEST(UpdatePowerManagement, PassesTheOptionsAsArgumentsAndRejectsBadOnes) {
    test::TempRoot root;
    const std::string home = root.resolve("/admin").string();
    auto pmset = [&](const char* options) {
        return runShareTool({{"command", PlistValue::string("update power management")},
                             {"pmset options", PlistValue::string(options)}},
                            home);
    };
    // Repeated spaces between options are accepted, and `womp 1` lands under "AC Power" in the
    // power management plist.
    EXPECT_EQ(pmset("-a sleep 0  womp 1").result, kOk);
    auto settings = PropertyList::readFile(
        root.resolve("/Library/Preferences/SystemConfiguration/com.apple.PowerManagement.plist"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings->find("AC Power")->find("womp"), PlistValue::integer(1));

    const fs::path marker = root.path() / "ran";
    // If either string reached a shell, `;` or `$(...)` would run touch. The missing marker proves
    // neither ran, and an unknown option also fails.
    EXPECT_EQ(pmset(("-a sleep 0; touch " + marker.string()).c_str()).result, kFail);
    EXPECT_EQ(pmset(("-a sleep $(touch " + marker.string() + ")").c_str()).result, kFail);
    EXPECT_EQ(pmset("-a nosuchoption 1").result, kFail);
    EXPECT_FALSE(fs::exists(marker));
}

} // namespace
} // namespace tarvo::tool
