#pragma once

#include <QApplication>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DisplaySession.h"
#include "support/TRLogReceiver.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo::test {

// Every line the installer sends to the facade's additional logger.
class RecordingLog : public support::TRLogReceiver {
public:
    void log(const void* caller, int level, std::string_view message) override;
    bool contains(std::string_view line) const;
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// What one run of the installer showed.
struct AlertRecord {
    QString text;
    QString informativeText;
    QStringList buttons;
};

struct InstallerRun {
    QString windowTitle;
    QString titleText;
    QString bodyText;
    QString cancelButton;
    QString nextButton;
    int windowHeight = 0;
    QPoint windowPosition;
    std::vector<AlertRecord> alerts;
    bool quit = false;
    bool authorized = false; // when the flow ended
};

// Runs the installer's flow in this process on a private display and
// session bus, under a fresh system root and home folder. Alerts are
// answered through their objects as soon as they run.
class InstallerFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // `arguments` are "-Key value" pairs; `credentials` is what
    // tarvo-controller post-credentials gets ("" for its own rights,
    // "--none", hex digits), or nothing to post no notification.
    // `duringAlert` runs while the first alert is up, before it is answered.
    InstallerRun runInstaller(const std::vector<std::string>& arguments,
                              const std::optional<std::string>& credentials,
                              const std::function<void()>& duringAlert = {});

    // Posts the credentials notification with tarvo-controller and returns
    // once this process has handled it.
    void postCredentials(const std::string& credentials);

    // A controller bundle made by tarvo-controller, with a marker file.
    std::filesystem::path makeBundle(const std::filesystem::path& path, const std::string& name,
                                     const std::string& marker);
    std::string markerOf(const std::filesystem::path& bundle) const;
    std::string bundleIdentifier() const;

    // Starts the bundle's application; it runs until it is asked to quit.
    QProcess& startApplication(const std::filesystem::path& bundle,
                               const QStringList& arguments = {});

    // The launch log's lines for `executable` ("pid=... exe=... args=...");
    // waits up to a few seconds for at least `count`.
    std::vector<std::string> launchesOf(const std::filesystem::path& executable,
                                        std::size_t count = 1);

    std::filesystem::path applications() const { return root_->resolve("/Applications"); }
    std::filesystem::path home() const { return home_->path(); }

    std::unique_ptr<TempRoot> root_;
    std::unique_ptr<testing::TempDir> home_;
    std::unique_ptr<testing::TempDir> scratch_;
    std::shared_ptr<RecordingLog> log_;
    std::vector<std::unique_ptr<QProcess>> applications_;

private:
    void stopLaunchedApplications();
    std::string previousHome_;
};

// True when `text` is a translation, not a key or its "ZXZ" stand-in.
bool isTranslated(const QString& text);

} // namespace tarvo::test
