#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/PlistValue.h"
#include "tests/testsupport/TempRoot.h"
#include "tool/CommandRunner.h"
#include "tool/LibraryServerInstallation.h"
#include "tool/ServerLogin.h"
#include "tool/ServerShareList.h"

namespace tarvo::tool {

// A runner that records every command line and answers `launchctl list`
// with the job state the test chose; every other command succeeds.
class ServiceRunner : public CommandRunner {
public:
    enum class Job { Unknown, LoadedNotRunning, Running };

    Result<CommandOutcome> run(const std::vector<std::string>& argv,
                               std::string_view input = {}) override;

    std::vector<std::vector<std::string>> lines;
    Job job = Job::Unknown;
    long pid = 4242;
};

// A share login whose name the test chooses; its credentials files hold the
// name and a password numbered by the save.
class FakeServerLogin : public ServerLogin {
public:
    std::optional<std::string> savedLoginName() override { return name; }
    bool saveRandomPasswordInfoToPath(const std::filesystem::path& path,
                                      const std::string& loginName) override;

    std::optional<std::string> name = "TarvoDMS";
    int saves = 0;
};

// A fresh system root with "/Users/Shared" and a user database that holds
// the share login account (uid 301), the runner and login above, and the
// server's operations over them.
class ServerInstallationTest : public ::testing::Test {
protected:
    ServerInstallationTest();

    std::filesystem::path path(std::string_view absolute) const { return root.resolve(absolute); }
    std::filesystem::path sharesList() const;
    std::optional<PlistValue::Dictionary> readSharesList() const;
    std::optional<PlistValue::Dictionary> readJobFile() const;

    // Runs `operation`, keeping what it logged in `logged`; its verdict.
    bool logging(const std::function<bool()>& operation);
    bool add(const std::string& name, const std::string& folder) {
        return logging([&] { return shares.addServerShare(name, folder); });
    }

    // A line the runner saw, as in `lines`.
    bool ran(const std::vector<std::string>& line) const;

    test::TempRoot root;
    ServiceRunner runner;
    FakeServerLogin login;
    LibraryServerInstallation installation{runner, login};
    ServerShareList shares{installation};
    std::string logged;
};

std::string readText(const std::filesystem::path& path);

} // namespace tarvo::tool
