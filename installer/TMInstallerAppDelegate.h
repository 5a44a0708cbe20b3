#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "installer/CredentialsNotification.h"
#include "installer/InstallerWindow.h"

namespace tarvo::installer {

// The installer's flow: takes over the controller's administrator rights,
// waits for the running controller to quit, then installs, updates or
// uninstalls the controller's bundle through shareTool and relaunches it.
// Start-up arguments come from the standard user defaults
// ("-TMInstallToolSrcPath", "-TMInstallToolTrashPath",
// "-TMInstallToolIsUpdate", "-TMInstallToolMainFrame").
class TMInstallerAppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCredentialsDeadline{5000};
    static constexpr std::chrono::milliseconds kQuitDelay{1000};
    static constexpr std::chrono::milliseconds kPingInterval{200};
    static constexpr std::chrono::milliseconds kQuitWait{5000};
    static constexpr std::chrono::milliseconds kRelaunchQuitDelay{200};
    static constexpr int kInstallHeight = 206;
    static constexpr int kFrameLift = 6;

    explicit TMInstallerAppDelegate(QObject* parent = nullptr);
    ~TMInstallerAppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // True when the library server's files are in place and its job runs.
    static bool libraryServerInstalled();

    InstallerWindow& window() { return *window_; }
    const std::string& srcPath() const { return srcPath_; }
    const std::string& dstPath() const { return dstPath_; }
    const std::string& trashPath() const { return trashPath_; }
    const std::string& bundleId() const { return bundleId_; }
    const std::string& bundleName() const { return bundleName_; }
    bool isUpdate() const { return isUpdate_; }
    bool isUninstall() const { return isUninstall_; }
    bool authorized() const { return authorized_; }

signals:
    // An alert is about to run modally; it ends when its button is pressed.
    void alertShown(QMessageBox* alert);
    // The installer is done and asks its application to quit.
    void quitRequested();

private slots:
    void didReceiveCredentials(const QVariantMap& userInfo);
    void didNotReceiveCredentials();
    void quitApplications();
    void pingQuittingApplications();

private:
    void readArguments();
    void placeWindow();
    void fillTexts();
    void continueAfterQuitting();
    void installApplication();
    void uninstallApplication();
    void launchApplication();
    bool upgradeLibraryServer();
    void presentErrorMessage(const QString& message, const QString& title);
    void presentUnexpectedError(std::string_view logLine);
    void runAlert(const QString& message, const QString& informative);
    void releaseRights();
    void quit();
    void logError(std::string_view line);

    std::string srcPath_;
    std::string dstPath_;
    std::string trashPath_;
    std::string bundleId_;
    std::string bundleName_;
    std::chrono::steady_clock::time_point errorAt_;
    bool isUpdate_ = false;
    bool isUninstall_ = false;
    bool authorized_ = false;
    // Set once credentials were taken or an error was shown: later
    // notifications must not start the flow (again).
    bool credentialsHandled_ = false;

    std::unique_ptr<InstallerWindow> window_;
    CredentialsListener listener_;
    QTimer credentialsTimer_;
    QTimer pingTimer_;
};

} // namespace tarvo::installer
