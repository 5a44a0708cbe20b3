/*
 * Drives the installer. At launch it reads its arguments from the user defaults, shows the window
 * and waits on the session bus for the controller's administrator rights. If rights arrive and are
 * accepted, it asks running copies of the application to quit and polls until they are gone. It
 * then either replaces the bundle and relaunches it, or moves the bundle to the trash. Error paths
 * end in presentErrorMessage, which stops both timers, shows one modal alert and then requests
 * quit. credentialsHandled_ lets only the first of the credentials reply and the deadline take
 * effect, and authorized_ records whether rights must be released.
 */
#include "installer/TMInstallerAppDelegate.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <cmath>
#include <filesystem>

#include "installer/ApplicationBundle.h"
#include "installer/FrameString.h"
#include "installer/InstallerAlert.h"
#include "installer/LibraryServerState.h"
#include "installer/RunningApplications.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ProgramBundle.h"
#include "support/TMAuthorization.h"
#include "support/TRLocalizer.h"
#include "support/TRLogger.h"
#include "support/ToolCommands.h"

namespace tarvo::installer {

namespace {

using support::TRLogger;

// Forwards the key and any arguments to the shared localizer and converts the resulting
// std::string to a QString.
template <typename... Args> QString localized(std::string_view key, const Args&... args) {
    return QString::fromStdString(
        support::TRLocalizer::sharedLocalizer().localizedStringForKey(key, args...));
}

// The last component of `path`, ignoring trailing slashes.
std::filesystem::path lastComponent(const std::string& path) {
    // A trailing slash leaves an empty filename after normalising. For example, for "/A/B.app/"
    // the parent path's filename "B.app" is used instead.
    auto normal = std::filesystem::path(path).lexically_normal();
    return normal.has_filename() ? normal.filename() : normal.parent_path().filename();
}

// Trailing slashes are ignored, so "/Apps/Old.app/" and "/Apps/Old.app" both give "/Apps".
std::filesystem::path parentFolder(const std::string& path) {
    auto normal = std::filesystem::path(path).lexically_normal();
    if (!normal.has_filename()) {
        normal = normal.parent_path();
    }
    return normal.parent_path();
}

bool exists(const std::string& path) {
    std::error_code error;
    // symlink_status looks at a link itself, so a dangling link counts as existing. The empty
    // string returns false before any lookup.
    return !path.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The installer's own name: its bundle's CFBundleName, else its file name.
QString ownBundleName() {
    const auto& main = support::ProgramBundle::main();
    if (auto bundle = ApplicationBundle::open(main.bundlePath());
        bundle && !bundle->name().empty()) {
        return QString::fromStdString(bundle->name());
    }
    return QString::fromStdString(main.executablePath().filename().string());
}

} // namespace

// The window is created here but shown only at launch. credentialsTimer_ is single-shot, so the
// deadline fires once. pingTimer_ repeats every kPingInterval until it is stopped.
TMInstallerAppDelegate::TMInstallerAppDelegate(QObject* parent)
    : QObject(parent), window_(std::make_unique<InstallerWindow>()) {
    credentialsTimer_.setSingleShot(true);
    connect(&credentialsTimer_, &QTimer::timeout, this,
            &TMInstallerAppDelegate::didNotReceiveCredentials);
    pingTimer_.setInterval(kPingInterval);
    connect(&pingTimer_, &QTimer::timeout, this, &TMInstallerAppDelegate::pingQuittingApplications);
    connect(&listener_, &CredentialsListener::received, this,
            &TMInstallerAppDelegate::didReceiveCredentials);
    // Cancel calls quit directly; quit stops the timers but leaves any rights to releaseRights in
    // the destructor or in applicationWillTerminate.
    connect(window_->cancelButton(), &QPushButton::clicked, this, &TMInstallerAppDelegate::quit);
}

TMInstallerAppDelegate::~TMInstallerAppDelegate() {
    // releaseRights clears authorized_, so when applicationWillTerminate has already run, this
    // second call releases nothing again.
    releaseRights();
}

void TMInstallerAppDelegate::applicationDidFinishLaunching() {
    readArguments();
    // The listener starts before the deadline timer. If starting fails, this is only logged, and
    // the deadline later ends in the "credentials not received" alert.
    if (!listener_.start()) {
        TRLogger::sharedLogger().logWithAdditional(
            this, TRLogger::kWarning, "cannot watch the session bus for the credentials");
    }
    // srcPath_ (the new bundle) is read when it is set, else trashPath_ for an uninstall. The
    // identifier is used later to find running copies, and the name appears in the "still running"
    // alert.
    if (auto bundle = ApplicationBundle::open(srcPath_.empty() ? trashPath_ : srcPath_)) {
        bundleId_ = bundle->identifier();
        bundleName_ = bundle->name();
    }
    if (!isUpdate_) {
        // Only the height changes: installs and uninstalls use kInstallHeight, while updates keep
        // the default height.
        window_->resize(window_->width(), kInstallHeight);
    }
    // placeWindow runs after the resize because centring uses the window's current frame size.
    placeWindow();
    window_->setWindowTitle(ownBundleName());
    fillTexts();
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->startProgress();

    // Without an identifier there are no running copies to find, so the flow stops at once with
    // the unexpected-error alert.
    if (!bundleId_.empty()) {
        credentialsTimer_.start(kCredentialsDeadline);
    } else {
        presentUnexpectedError("Installer error: bundle not found");
    }
}

void TMInstallerAppDelegate::applicationWillTerminate() {
    releaseRights();
}

void TMInstallerAppDelegate::readArguments() {
    auto& defaults = UserDefaults::standard();
    srcPath_ = defaults.string("TMInstallToolSrcPath").value_or("");
    trashPath_ = defaults.string("TMInstallToolTrashPath").value_or("");
    isUpdate_ = defaults.boolean("TMInstallToolIsUpdate").value_or(false);
    // An uninstall is a trash path without a source path. isUpdate_ is read on its own and takes
    // precedence in fillTexts.
    isUninstall_ = !trashPath_.empty() && srcPath_.empty();
}

// Centres the window over the controller's window, a little higher; on the
// screen when the controller gave no frame. Screen coordinates grow
// downwards here, so "higher" is a smaller y.
void TMInstallerAppDelegate::placeWindow() {
    auto frame =
        frameFromString(UserDefaults::standard().string("TMInstallToolMainFrame").value_or(""));
    auto size = window_->frameGeometry().size();
    if (frame.isEmpty()) {
        if (auto* screen = QGuiApplication::primaryScreen()) {
            auto area = screen->availableGeometry();
            window_->move(area.x() + (area.width() - size.width()) / 2,
                          area.y() + (area.height() - size.height()) / 2);
        }
        return;
    }
    // Worked example: a frame {{100, 200}, {800, 600}} and a 480 by 260 window give x = 100 +
    // floor(160) = 260 and y = 200 + floor(170) - kFrameLift.
    auto x = frame.x + std::floor((frame.width - size.width()) * 0.5);
    auto y = frame.y + std::floor((frame.height - size.height()) * 0.5) - kFrameLift;
    window_->move(static_cast<int>(x), static_cast<int>(y));
}

void TMInstallerAppDelegate::fillTexts() {
    if (isUpdate_) {
        window_->titleText()->setText(localized("<ControllerUpdateWizard_Title>"));
        window_->bodyText()->setText(localized("<ControllerUpdateWizard_Installing>"));
        window_->nextButton()->setText(localized("<Next>"));
    } else if (isUninstall_) {
        window_->titleText()->setText(localized("<InstallerUninstallTarvoSubtitle>"));
        window_->bodyText()->setText(localized("<InstallerUninstallTarvoBody>"));
        window_->nextButton()->setText(localized("<Done>"));
    } else {
        window_->titleText()->setText(localized("<InstallerInstallTarvoSubtitle>"));
        window_->bodyText()->setText(localized("<InstallerInstallTarvoBody>"));
        window_->nextButton()->setText(localized("<Done>"));
    }
    window_->cancelButton()->setText(localized("<Cancel>"));
}

void TMInstallerAppDelegate::didReceiveCredentials(const QVariantMap& userInfo) {
    // Only the first notification counts. Since the listener accepts the signal from any sender in
    // the session, later notifications are ignored.
    if (credentialsHandled_) {
        return;
    }
    credentialsHandled_ = true;
    // Stopping the deadline here keeps didNotReceiveCredentials from showing a second alert.
    credentialsTimer_.stop();
    auto credentials = CredentialsNotification::credentialsIn(userInfo);
    if (!credentials) {
        presentUnexpectedError("Installer error: credentials not found");
        return;
    }
    auto authorization = support::TMAuthorization::sharedInstance();
    if (authorization) {
        authorization->setExternalRights(
            std::span(reinterpret_cast<const std::uint8_t*>(credentials->constData()),
                      static_cast<std::size_t>(credentials->size())));
        // When no shared authorization exists, authorized_ stays false and the bad-permission
        // alert below follows.
        authorized_ = authorization->authorizeForRootWithPrompt("", true, false);
    }
    if (authorized_) {
        // quitApplications runs kQuitDelay later from the event loop, not directly inside this
        // slot.
        QTimer::singleShot(kQuitDelay, this, &TMInstallerAppDelegate::quitApplications);
        return;
    }
    // The alert names the folder holding the old bundle; for example, a trashPath_ of
    // "/Apps/X.app" gives "Apps".
    presentErrorMessage(localized("<InstallerBadPermissionMessage_1>",
                                  lastComponent(parentFolder(trashPath_)).string()),
                        localized("<InstallerBadPermissionSubtitle>"));
}

void TMInstallerAppDelegate::didNotReceiveCredentials() {
    // A deadline that fires after credentials arrived, or after an error alert, does nothing.
    if (credentialsHandled_) {
        return;
    }
    presentUnexpectedError("Installer error: credentials not received");
}

void TMInstallerAppDelegate::quitApplications() {
    auto running = RunningApplications::withBundleIdentifier(bundleId_);
    // When no copy is running, the flow continues at once without starting the ping timer.
    if (running.empty()) {
        continueAfterQuitting();
        return;
    }
    RunningApplications::terminate(running);
    // SIGTERM is sent only once. The deadline uses steady_clock, so changes to the wall clock do
    // not shorten or stretch it.
    errorAt_ = std::chrono::steady_clock::now() + kQuitWait;
    pingTimer_.start();
}

void TMInstallerAppDelegate::pingQuittingApplications() {
    if (!RunningApplications::withBundleIdentifier(bundleId_).empty()) {
        // Until kQuitWait has passed, a copy that is still running just waits for the next ping.
        // After that, polling stops and the "still running" alert ends the installer.
        if (std::chrono::steady_clock::now() > errorAt_) {
            pingTimer_.stop();
            presentErrorMessage(localized("<InstallerTarvoRunningMessage>"),
                                localized("<InstallerTarvoRunningSubtitle_1>", bundleName_));
        }
        return;
    }
    pingTimer_.stop();
    continueAfterQuitting();
}

void TMInstallerAppDelegate::continueAfterQuitting() {
    if (isUninstall_) {
        uninstallApplication();
    } else {
        installApplication();
    }
}

void TMInstallerAppDelegate::installApplication() {
    // The destination is the old bundle's folder plus the new bundle's name. For example, a trash
    // path "/Apps/Old.app" and a source "/tmp/New.app" give "/Apps/New.app".
    dstPath_ = (parentFolder(trashPath_) / lastComponent(srcPath_)).string();
    auto authorization = support::TMAuthorization::sharedInstance();
    if (!authorization || !authorization->replaceItemAtPath(trashPath_, srcPath_)) {
        presentUnexpectedError("Installer error: replace failed");
        return;
    }
    // The move runs only when nothing is at dstPath_ and something is still at trashPath_;
    // otherwise this step is skipped.
    if (!exists(dstPath_) && exists(trashPath_) &&
        !authorization->moveItemAtPath(trashPath_, dstPath_)) {
        presentUnexpectedError("Installer error: replace failed");
        return;
    }
    // A failed server upgrade only logs and shows an alert; after the alert is dismissed, the
    // application is still launched.
    if (libraryServerInstalled() && !upgradeLibraryServer()) {
        logError("Installer error: library server upgrade failed");
        runAlert(localized("<InstallerUnexpectedErrorMessage>"),
                 localized("<InstallerUnexpectedErrorSubtitle>"));
    }
    launchApplication();
}

// Runs "upgrade server" for the new bundle and records the server version
// in the controller's defaults; false when the tool reports a failure.
bool TMInstallerAppDelegate::upgradeLibraryServer() {
    auto authorization = support::TMAuthorization::sharedInstance();
    support::TMAuthorization::Instructions instructions;
    // The tool receives the command and the path of the newly installed bundle.
    instructions.emplace(support::ToolKeys::kCommand, PlistValue::string("upgrade server"));
    instructions.emplace(support::ToolKeys::kFilePath, PlistValue::string(dstPath_));
    if (!authorization || !authorization->resultFromToolWithPrompt("", instructions)) {
        return false;
    }
    // A failure to write the version is only logged, and the upgrade still counts as done.
    if (auto written =
            UserDefaults("com.tarvo.panelApp2").set("LibraryServerVersion", PlistValue::integer(2));
        !written) {
        TRLogger::sharedLogger().logWithAdditional(this, TRLogger::kWarning,
                                                   "cannot record the library server version: " +
                                                       written.error().toString());
    }
    return true;
}

void TMInstallerAppDelegate::uninstallApplication() {
    if (exists(trashPath_)) {
        auto authorization = support::TMAuthorization::sharedInstance();
        if (!authorization || !authorization->trashItemAtPath(trashPath_)) {
            // The alert names the bundle without its extension; for example, "/Apps/X.app" gives
            // "X".
            presentErrorMessage(localized("<InstallerUnableToUninstallMessage_1>",
                                          lastComponent(trashPath_).stem().string()),
                                localized("<InstallerUnableToUninstallSubtitle>"));
            return;
        }
    }
    // When nothing exists at trashPath_, it counts as already uninstalled and the installer quits
    // without an alert.
    quit();
}

void TMInstallerAppDelegate::launchApplication() {
    // Rights are given back before the new application starts, so the installer holds none while
    // it quits.
    releaseRights();
    QStringList arguments;
    if (isUpdate_) {
        // An update passes "-TRResumeSelfUpdate YES" to the relaunched application; a fresh
        // install passes no arguments.
        arguments << QStringLiteral("-TRResumeSelfUpdate") << QStringLiteral("YES");
    }
    auto bundle = ApplicationBundle::open(dstPath_);
    // The working directory is the bundle folder. A missing bundle, a missing executable or a
    // failed start is only logged, and quit is still scheduled.
    if (!bundle || bundle->executablePath().empty() ||
        !QProcess::startDetached(QString::fromStdString(bundle->executablePath().string()),
                                 arguments, QString::fromStdString(dstPath_))) {
        logError("Installer error: cannot launch " + dstPath_);
    }
    QTimer::singleShot(kRelaunchQuitDelay, this, &TMInstallerAppDelegate::quit);
}

bool TMInstallerAppDelegate::libraryServerInstalled() {
    return LibraryServerState::libraryServerInstalled();
}

// An alert whose message is `title` and whose informative text is
// `message`; once it is dismissed the installer quits.
void TMInstallerAppDelegate::presentErrorMessage(const QString& message, const QString& title) {
    // Marking the credentials handled keeps a later notification or timeout from restarting the
    // flow or showing a second alert. runAlert blocks until the box is dismissed, and only then is
    // quit requested.
    credentialsHandled_ = true;
    credentialsTimer_.stop();
    pingTimer_.stop();
    runAlert(title, message);
    quit();
}

void TMInstallerAppDelegate::presentUnexpectedError(std::string_view logLine) {
    logError(logLine);
    presentErrorMessage(localized("<InstallerUnexpectedErrorMessage>"),
                        localized("<InstallerUnexpectedErrorSubtitle>"));
}

void TMInstallerAppDelegate::runAlert(const QString& message, const QString& informative) {
    auto alert = InstallerAlert::create(window_.get(), message, informative, localized("<OK>"));
    // The signal is emitted before exec, so a connected receiver can reach the box while it is
    // modal; the box is deleted when this function returns.
    emit alertShown(alert.get());
    alert->exec();
}

void TMInstallerAppDelegate::releaseRights() {
    // Rights are released only if this run obtained them, and clearing the flag makes repeated
    // calls harmless.
    if (authorized_) {
        if (auto authorization = support::TMAuthorization::sharedInstance()) {
            authorization->releaseRights();
        }
    }
    authorized_ = false;
}

void TMInstallerAppDelegate::quit() {
    credentialsTimer_.stop();
    pingTimer_.stop();
    // quit does not end the process itself; it stops the timers and emits quitRequested for
    // whatever owns the event loop.
    emit quitRequested();
}

void TMInstallerAppDelegate::logError(std::string_view line) {
    // Each error line is logged at kError level with this delegate as its source.
    TRLogger::sharedLogger().logWithAdditional(this, TRLogger::kError, line);
}

} // namespace tarvo::installer
