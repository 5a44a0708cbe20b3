/*
 * Exercises the TMAuthorization runner against a fake tool built beside the tests: each test sends
 * instructions, then checks what the tool recorded, what output the runner logged (caught by a log
 * receiver) and how many temporary files remain. The fixture points TMPDIR at a fresh folder,
 * tells the fake tool where to record, creates the runner and installs the receiver. Further tests
 * cover releasing rights, choosing the tool, carrying rights to another instance, and
 * temporaryPath.
 */
#include <cstdlib>
#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "support/TMAuthorization.h"
#include "support/TRLogger.h"
#include "support/TemporaryPath.h"
#include "tests/support/TestProcess.h"

namespace tarvo::support {
namespace {

// Defined at namespace scope, it is set up before any test runs and lasts through all of them.
const tarvo::testing::TempHome home; // for the facade's log files

using Instructions = TMAuthorization::Instructions;

// Keeps only messages of the form "output is '...'", dropping the 11-character prefix and the
// closing quote: "output is 'xx'" has 14 characters, so substr(11, 2) gives "xx".
class OutputRecorder : public TRLogReceiver {
public:
    void log(const void*, int, std::string_view message) override {
        if (message.starts_with("output is '")) {
            outputs.emplace_back(message.substr(11, message.size() - 12));
        }
    }
    std::vector<std::string> outputs;
};

// Runs the runner against tarvo-fake-tool, which records the instructions it
// received; TMPDIR points into a fresh folder so the temporary files can be
// watched.
class AuthorizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TMPDIR is set before create() so that the runner's temporary files land in tmp_, where
        // filesLeftInTmp can count them.
        setenv("TMPDIR", tmp_.path().c_str(), 1);
        setenv("TARVO_FAKE_TOOL_RECORD", record_.c_str(), 1);
        authorization_ = TMAuthorization::create();
        ASSERT_TRUE(authorization_);
        authorization_->setToolName("tarvo-fake-tool");
        ASSERT_FALSE(authorization_->toolPath().empty());
        TRLogger::sharedLogger().setAdditionalLogger(recorder_);
    }
    // TARVO_FAKE_TOOL_RECORD stays set; the next SetUp overwrites it with that test's record path.
    void TearDown() override { unsetenv("TMPDIR"); }

    Instructions received() const {
        auto value = PropertyList::readFile(record_);
        EXPECT_TRUE(value);
        // A missing or non-dictionary record fails the expectation and yields empty instructions,
        // so later comparisons fail instead of crashing.
        return value && value->asDictionary() ? *value->asDictionary() : Instructions{};
    }
    std::size_t filesLeftInTmp() const {
        // Counts every entry directly in tmp_; zero means the runner deleted each file it created
        // there.
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(tmp_.path()),
                          std::filesystem::directory_iterator()));
    }

    testing::TempDir tmp_;
    testing::TempDir recordDir_;
    // recordDir_ is declared before record_, and members initialize in declaration order, so this
    // initializer sees a constructed folder.
    std::filesystem::path record_ = recordDir_ / "instructions.plist";
    std::shared_ptr<TMAuthorization> authorization_;
    std::shared_ptr<OutputRecorder> recorder_ = std::make_shared<OutputRecorder>();
};

TEST_F(AuthorizationTest, ToolOutputIsReadUntilTheToolClosesThePipe) {
    struct Case {
        std::vector<std::int64_t> pieces;
        std::size_t length;
    };
    // 512 bytes take a second read that returns 0; pieces written apart are
    // all collected before the result file is read.
    const Case cases[] = {{{512}, 512}, {{}, 0}, {{511}, 511}, {{1300}, 1300}, {{100, 100}, 200}};
    // Each piece size becomes one write of that many 'x' bytes by the fake tool, 100 ms apart;
    // {100, 100} must still be logged once as 200 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        PlistValue::Array pieces;
        for (auto piece : c.pieces) {
            pieces.push_back(PlistValue::integer(piece));
        }
        recorder_->outputs.clear();
        EXPECT_TRUE(authorization_->resultFromToolWithPrompt(
            "",
            {{"command", PlistValue::string("x")}, {"stdout pieces", PlistValue::array(pieces)}}));
        // Exactly one output message per run shows the runner reports the output once, after the
        // tool closes the pipe, not once per read.
        ASSERT_EQ(recorder_->outputs.size(), 1u);
        EXPECT_EQ(recorder_->outputs[0], std::string(c.length, 'x'));
    }
}

// A 1 MiB padding string checks that a large instruction set arrives whole; the runner adds only a
// "result path" inside TMPDIR starting with "Tarvo", and no "output path" since no output pointer
// is passed.
TEST_F(AuthorizationTest, LargeInstructionsArriveWholeWithAResultPathAndNoOutputPath) {
    Instructions sent = {{"command", PlistValue::string("copy file")},
                         {"padding", PlistValue::string(std::string(1024 * 1024, 'p'))}};
    EXPECT_TRUE(authorization_->resultFromToolWithPrompt("", sent));
    Instructions got = received();
    ASSERT_TRUE(got.contains("result path"));
    EXPECT_TRUE(got.at("result path").asString()->starts_with(tmp_.path().string() + "/Tarvo"));
    EXPECT_FALSE(got.contains("output path"));
    got.erase("result path");
    EXPECT_EQ(got, sent);
    EXPECT_EQ(filesLeftInTmp(), 0u);
}

// With an output pointer the runner names an output file, the fake tool writes "fake output" into
// it and the runner hands that text back; with "verdict" set to "fail" the tool writes the failure
// result, the call answers false, and both files are still removed.
TEST_F(AuthorizationTest, OutputFileIsHandedBackAndBothFilesAreDeleted) {
    std::optional<std::string> output;
    EXPECT_TRUE(authorization_->resultFromToolWithPrompt(
        "", {{"command", PlistValue::string("get login info")}}, &output));
    EXPECT_EQ(output, "fake output");
    EXPECT_TRUE(received().contains("output path"));
    EXPECT_EQ(filesLeftInTmp(), 0u);

    EXPECT_FALSE(authorization_->resultFromToolWithPrompt(
        "", {{"verdict", PlistValue::string("fail")}}, &output));
    EXPECT_EQ(filesLeftInTmp(), 0u);
}

// Each convenience call must send exactly its command and paths; note that replaceItemAtPath takes
// the destination first, so ("/d", "/s") sends source "/s" and destination "/d".
TEST_F(AuthorizationTest, ConvenienceOperationsSendTheirCommandAndPaths) {
    struct Case {
        std::function<bool(TMAuthorization&)> run;
        Instructions expected;
    };
    auto s = [](const char* text) { return PlistValue::string(text); };
    const Case cases[] = {
        {[](TMAuthorization& a) { return a.trashItemAtPath("/a"); },
         {{"command", s("trash file")}, {"file path", s("/a")}}},
        {[](TMAuthorization& a) { return a.removeItemAtPath("/a"); },
         {{"command", s("remove file")}, {"file path", s("/a")}}},
        {[](TMAuthorization& a) { return a.copyItemAtPath("/s", "/d"); },
         {{"command", s("copy file")}, {"source path", s("/s")}, {"destination path", s("/d")}}},
        {[](TMAuthorization& a) { return a.moveItemAtPath("/s", "/d"); },
         {{"command", s("move file")}, {"source path", s("/s")}, {"destination path", s("/d")}}},
        {[](TMAuthorization& a) { return a.replaceItemAtPath("/d", "/s"); },
         {{"command", s("replace item")}, {"source path", s("/s")}, {"destination path", s("/d")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.expected.at("command").asString());
        EXPECT_TRUE(c.run(*authorization_));
        Instructions got = received();
        got.erase("result path");
        EXPECT_EQ(got, c.expected);
    }
}

// After a release the instance reports no external rights, refuses to authorize again or run the
// tool, and a second release still answers true.
TEST_F(AuthorizationTest, ReleasingTwiceAnswersYesAndLeavesNoRights) {
    EXPECT_TRUE(authorization_->authorizeForRootWithPrompt("", true, true));
    EXPECT_TRUE(authorization_->releaseRights());
    EXPECT_TRUE(authorization_->releaseRights());
    EXPECT_FALSE(authorization_->externalRights());
    EXPECT_FALSE(authorization_->authorizeForRootWithPrompt("", true, true));
    EXPECT_FALSE(authorization_->resultFromToolWithPrompt("", {}));
    EXPECT_EQ(filesLeftInTmp(), 0u);
}

// Setting the same tool name keeps the path; an unknown name empties it, and running then fails
// without creating temporary files. A fresh instance defaults to "shareTool".
TEST_F(AuthorizationTest, ToolNameChoosesTheExecutableBesideTheProgram) {
    std::string path = authorization_->toolPath();
    authorization_->setToolName("tarvo-fake-tool");
    EXPECT_EQ(authorization_->toolPath(), path);
    EXPECT_EQ(std::filesystem::path(path), testing::builtProgram("tarvo-fake-tool"));

    authorization_->setToolName("no-such-tool");
    EXPECT_EQ(authorization_->toolPath(), "");
    EXPECT_FALSE(authorization_->resultFromToolWithPrompt("", {}));
    EXPECT_EQ(filesLeftInTmp(), 0u);

    EXPECT_EQ(TMAuthorization::create()->toolName(), "shareTool");
}

// Each externalRights() call gives a different form, and a second instance given one form can run
// the tool; a 32-byte form the first instance did not produce leaves the second with no rights at
// all, and its run fails.
TEST_F(AuthorizationTest, ExternalRightsCarryTheAuthorizationToAnotherInstance) {
    ASSERT_TRUE(authorization_->authorizeForRootWithPrompt("", true, false));
    auto form = authorization_->externalRights();
    ASSERT_TRUE(form);
    EXPECT_NE(*form, *authorization_->externalRights()) << "each form carries a fresh nonce";

    auto other = TMAuthorization::create();
    other->setToolName("tarvo-fake-tool");
    other->setExternalRights(*form);
    EXPECT_TRUE(other->externalRights());
    EXPECT_TRUE(other->resultFromToolWithPrompt("", {}));

    std::vector<std::uint8_t> garbage(32, 0x5a);
    other->setExternalRights(garbage);
    EXPECT_FALSE(other->externalRights());
    EXPECT_FALSE(other->resultFromToolWithPrompt("", {}));
}

// Two calls must give different empty files directly in TMPDIR, named "Tarvo" plus 10 more
// characters, with permission bits exactly 0666; masking with 07777 keeps the permission and
// special bits and drops the file type.
TEST_F(AuthorizationTest, TemporaryPathsAreFreshSharedFiles) {
    auto first = temporaryPath();
    auto second = temporaryPath();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const auto& path : {*first, *second}) {
        auto name = std::filesystem::path(path).filename().string();
        EXPECT_EQ(std::filesystem::path(path).parent_path(), tmp_.path());
        EXPECT_TRUE(name.starts_with("Tarvo"));
        EXPECT_EQ(name.size(), 15u);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666u);
        EXPECT_EQ(info.st_size, 0);
    }
    // A TMPDIR folder that does not exist makes temporaryPath give no path rather than create the
    // folder.
    setenv("TMPDIR", (tmp_ / "missing").c_str(), 1);
    EXPECT_FALSE(temporaryPath());
}

} // namespace
} // namespace tarvo::support
