/*
 * Provides the fixture that drives the installer's delegate inside the test process. The suite
 * sets up one display session and one QApplication for all tests. Each test gets a fresh root,
 * home and scratch folder, with HOME, TMPDIR and the launch-log variable pointed into them, and a
 * RecordingLog attached to the shared logger. runInstaller passes arguments through UserDefaults,
 * clicks each alert's first button, records what the window showed, and runs an event loop until
 * the delegate asks to quit or a minute passes. Bundles are made and credentials posted with the
 * built tarvo-controller, and the launch log it writes is read by launchesOf and by TearDown.
 */
#include "InstallerHarness.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "installer/TMInstallerAppDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TRLogger.h"

namespace tarvo::test {

namespace {

// Upper bound for one runInstaller event loop; when it fires the loop ends with run.quit still
// false.
constexpr int kRunLimitMs = 60000;
// How long launchesOf keeps polling the launch log before it returns what it has.
constexpr auto kLaunchWait = std::chrono::seconds(10);

// Keeps the facade's log files out of the real home folder.
testing::TempHome logHome;

// Created once by the first SetUpTestSuite and shared by every test until TearDownTestSuite.
DisplaySession* session = nullptr;
QApplication* application = nullptr;
// QApplication keeps references to argc and argv for its whole life, so they live at file scope
// rather than on a stack frame.
int applicationArgc = 1;
char applicationName[] = "tarvo_installer_flow_test";
char* applicationArgv[] = {applicationName, nullptr};

// Path of a program built alongside the tests, such as tarvo-controller.
std::filesystem::path program(const std::string& name) {
    return testing::builtProgram(name);
}

} // namespace

// Caller and level are dropped; only the text is kept. The mutex lets this run alongside contains
// and lines.
void RecordingLog::log(const void*, int, std::string_view message) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(message);
}

// Matches whole lines only: "ready" does not match a stored "ready now".
bool RecordingLog::contains(std::string_view line) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : lines_) {
        if (entry == line) {
            return true;
        }
    }
    return false;
}

// Returns a copy taken under the lock, so callers can iterate it while logging goes on.
std::vector<std::string> RecordingLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// False for an empty text, for one containing "ZXZ", and for one in the "<Key>" form that the
// strings test looks for.
bool isTranslated(const QString& text) {
    return !text.isEmpty() && !text.contains(QStringLiteral("ZXZ")) &&
           !text.startsWith(QLatin1Char('<'));
}

void InstallerFlowTest::SetUpTestSuite() {
#if defined(__SANITIZE_THREAD__)
    // Qt, its X client library and GLib are not built for ThreadSanitizer,
    // and Qt starts programs by forking a process that has threads: what it
    // reports here is theirs. The installer's own parts run in its parts test.
    GTEST_SKIP() << "the installer's flows are not run under ThreadSanitizer";
#endif
    // Later suites reuse the first session and application rather than making a second
    // QApplication.
    if (session != nullptr) {
        return;
    }
    session = new DisplaySession();
    // When the display is not ready, no application is made, and SetUp then skips every test with
    // the session's problem.
    if (session->ready()) {
        session->exportEnvironment();
        // Forces Qt's X11 platform plugin so that it uses the display the session exported.
        qputenv("QT_QPA_PLATFORM", "xcb");
        application = new QApplication(applicationArgc, applicationArgv);
    }
}

void InstallerFlowTest::TearDownTestSuite() {
    // The application is destroyed before the display session it was started on.
    delete application;
    application = nullptr;
    delete session;
    session = nullptr;
}

void InstallerFlowTest::SetUp() {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the installer's flows are not run under ThreadSanitizer";
#endif
    // Skips before any member is made, so TearDown sees a null root_ and does nothing.
    if (session == nullptr || !session->ready()) {
        GTEST_SKIP() << "no display for the installer: "
                     << (session != nullptr ? session->problem() : "");
    }
    root_ = std::make_unique<TempRoot>();
    home_ = std::make_unique<testing::TempDir>();
    scratch_ = std::make_unique<testing::TempDir>();
    // Kept so TearDown can put HOME back after the test's own home is set.
    previousHome_ = getenv("HOME") != nullptr ? getenv("HOME") : "";
    setenv("HOME", home_->path().c_str(), 1);
    setenv("TMPDIR", scratch_->path().c_str(), 1);
    // Applications started from bundles append their "pid=... exe=... args=..." lines here, which
    // launchesOf and stopLaunchedApplications read.
    setenv("TARVO_CONTROLLER_LAUNCH_LOG", (scratch_->path() / "launches.log").c_str(), 1);
    // The installer's /Applications, resolved inside the temporary root.
    std::filesystem::create_directories(applications());
    log_ = std::make_shared<RecordingLog>();
    // Every line the installer logs during the test also lands in log_.
    support::TRLogger::sharedLogger().setAdditionalLogger(log_);
}

void InstallerFlowTest::TearDown() {
    // A skipped SetUp never made root_, so there is nothing to undo.
    if (!root_) {
        return;
    }
    // Must come before the loop below: it spares our own children by comparing processId, which is
    // only meaningful while they still run.
    stopLaunchedApplications();
    for (auto& process : applications_) {
        process->kill();
        process->waitForFinished();
    }
    applications_.clear();
    // Detaches log_ before the folders it was recording for go away.
    support::TRLogger::sharedLogger().setAdditionalLogger({});
    setenv("HOME", previousHome_.c_str(), 1);
    unsetenv("TMPDIR");
    unsetenv("TARVO_CONTROLLER_LAUNCH_LOG");
    root_.reset();
}

InstallerRun InstallerFlowTest::runInstaller(const std::vector<std::string>& arguments,
                                             const std::optional<std::string>& credentials,
                                             const std::function<void()>& duringAlert) {
    // argv[0] is fixed and the test's "-Key value" pairs follow it, the way UserDefaults reads a
    // command line.
    std::vector<const char*> argv = {"serverInstaller"};
    for (const auto& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    UserDefaults::setArguments(static_cast<int>(argv.size()), argv.data());

    InstallerRun run;
    QEventLoop loop;
    installer::TMInstallerAppDelegate delegate;
    // The handler runs for every alert, records its texts and buttons, and then answers it with
    // its first button.
    QObject::connect(&delegate, &installer::TMInstallerAppDelegate::alertShown, &delegate,
                     [&run, &duringAlert](QMessageBox* alert) {
                         AlertRecord record{alert->text(), alert->informativeText(), {}};
                         for (auto* button : alert->buttons()) {
                             record.buttons << button->text();
                         }
                         run.alerts.push_back(record);
                         auto* button = alert->buttons().value(0);
                         // Only the first alert triggers duringAlert; later alerts are just
                         // clicked.
                         bool first = run.alerts.size() == 1;
                         // Deferring the click with a zero timer means it happens on a later pass
                         // of the event loop, after this handler returns and the alert is up; the
                         // button is the context, so the call is dropped if the button is
                         // destroyed first.
                         QTimer::singleShot(0, button, [button, first, &duringAlert] {
                             if (first && duringAlert) {
                                 duringAlert();
                             }
                             button->click();
                         });
                     });
    // Queued, so the quit reaches the loop even when quitRequested fires inside
    // applicationDidFinishLaunching, before exec: QEventLoop::exec clears any earlier quit.
    QObject::connect(
        &delegate, &installer::TMInstallerAppDelegate::quitRequested, &loop,
        [&run, &loop] {
            run.quit = true;
            loop.quit();
        },
        Qt::QueuedConnection);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(kRunLimitMs);

    // Starts the flow; the window's texts below are read as they stand once this call returns,
    // before the loop runs.
    delegate.applicationDidFinishLaunching();
    auto& window = delegate.window();
    run.windowTitle = window.windowTitle();
    run.titleText = window.titleText()->text();
    run.bodyText = window.bodyText()->text();
    run.cancelButton = window.cancelButton()->text();
    run.nextButton = window.nextButton()->text();
    run.windowHeight = window.height();
    run.windowPosition = window.pos();

    // Declared here so the poster outlives the loop and can be waited on after it.
    QProcess poster;
    if (credentials) {
        QStringList posterArguments{QStringLiteral("post-credentials")};
        // An empty string sends post-credentials with no further argument; any other value, such
        // as "--none", is passed on as is.
        if (!credentials->empty()) {
            posterArguments << QString::fromStdString(*credentials);
        }
        poster.setProcessChannelMode(QProcess::ForwardedChannels);
        // Started without waiting, so the notification arrives while the loop below is running.
        poster.start(QString::fromStdString(program("tarvo-controller").string()), posterArguments);
    }
    loop.exec();
    if (credentials) {
        poster.waitForFinished();
        EXPECT_EQ(poster.exitCode(), 0) << "the credentials could not be posted";
    }
    // Read before applicationWillTerminate so the value is the one held when the flow ended.
    run.authorized = delegate.authorized();
    delegate.applicationWillTerminate();
    return run;
}

// Tests may run side by side: each one's applications have an identifier of
// their own, so that no test quits another's.
std::string InstallerFlowTest::bundleIdentifier() const {
    // For a scratch folder /tmp/abc123 this gives "com.tarvo.panelApp2.test-abc123".
    return "com.tarvo.panelApp2.test-" + scratch_->path().filename().string();
}

void InstallerFlowTest::postCredentials(const std::string& credentials) {
    // Blocks until tarvo-controller exits; status is its exit code.
    auto status = QProcess::execute(
        QString::fromStdString(program("tarvo-controller").string()),
        {QStringLiteral("post-credentials"), QString::fromStdString(credentials)});
    EXPECT_EQ(status, 0) << "the credentials could not be posted";
    // The bus queued the notification for us before it answered the poster;
    // once it answers us too, the notification is here to be handled.
    auto bus = QDBusConnection::sessionBus();
    // This call is a round trip to the bus, so once it returns the queued notification has reached
    // this process.
    EXPECT_TRUE(bus.interface()->isServiceRegistered(bus.baseService()));
    QCoreApplication::processEvents();
}

// The bundle is built by tarvo-controller with this test's identifier, and then gets a marker that
// markerOf reads back.
std::filesystem::path InstallerFlowTest::makeBundle(const std::filesystem::path& path,
                                                    const std::string& name,
                                                    const std::string& marker) {
    auto status = QProcess::execute(
        QString::fromStdString(program("tarvo-controller").string()),
        {QStringLiteral("make-bundle"), QString::fromStdString(path.string()),
         QString::fromStdString(bundleIdentifier()), QString::fromStdString(name)});
    EXPECT_EQ(status, 0) << "tarvo-controller make-bundle " << path;
    // Makes sure the Resources folder exists before the marker is written into it.
    std::filesystem::create_directories(path / "Contents" / "Resources");
    testing::writeFile(path / "Contents" / "Resources" / "marker", marker);
    return path;
}

std::string InstallerFlowTest::markerOf(const std::filesystem::path& bundle) const {
    std::error_code error;
    auto path = bundle / "Contents" / "Resources" / "marker";
    // An empty string when the bundle has no marker; the error_code keeps exists from throwing.
    return std::filesystem::exists(path, error) ? testing::readFile(path) : std::string();
}

QProcess& InstallerFlowTest::startApplication(const std::filesystem::path& bundle,
                                              const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A bundle "Tarvo.app" runs Contents/MacOS/Tarvo.
    auto executable = bundle / "Contents" / "MacOS" / bundle.stem();
    process->start(QString::fromStdString(executable.string()), arguments);
    EXPECT_TRUE(process->waitForStarted()) << executable;
    // The result is unused; after ten seconds without a line the test goes on regardless.
    launchesOf(executable); // running once it has noted its start
    // The vector owns the process, and the returned reference stays valid because only the
    // unique_ptr moves when the vector grows.
    applications_.push_back(std::move(process));
    return *applications_.back();
}

std::vector<std::string> InstallerFlowTest::launchesOf(const std::filesystem::path& executable,
                                                       std::size_t count) {
    // The whole log is reread every 20 ms until at least count lines match or the deadline passes;
    // at the deadline the lines found so far are returned, even if fewer than count.
    auto deadline = std::chrono::steady_clock::now() + kLaunchWait;
    std::vector<std::string> found;
    for (;;) {
        found.clear();
        std::error_code error;
        auto log = scratch_->path() / "launches.log";
        std::istringstream lines(std::filesystem::exists(log, error) ? testing::readFile(log)
                                                                     : std::string());
        for (std::string line; std::getline(lines, line);) {
            // The spaces on both sides keep /A/Tarvo from matching a line for /A/Tarvo2.
            if (line.find(" exe=" + executable.string() + " ") != std::string::npos) {
                found.push_back(line);
            }
        }
        if (found.size() >= count || std::chrono::steady_clock::now() > deadline) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Applications the installer launched are not our children: stop them by
// the pid they noted.
void InstallerFlowTest::stopLaunchedApplications() {
    std::error_code error;
    auto log = scratch_->path() / "launches.log";
    if (!std::filesystem::exists(log, error)) {
        return;
    }
    std::istringstream lines(testing::readFile(log));
    for (std::string line; std::getline(lines, line);) {
        // Skips the four characters "pid=": "pid=812 exe=/x args=" gives 812; atoi gives 0 for a
        // line it cannot read.
        pid_t pid = std::atoi(line.c_str() + 4);
        auto exeStart = line.find(" exe=");
        auto exeEnd = line.find(" args=");
        if (exeStart == std::string::npos || exeEnd == std::string::npos) {
            continue;
        }
        // exeStart + 5 skips " exe=", so the text up to " args=" is the executable path.
        auto executable = line.substr(exeStart + 5, exeEnd - exeStart - 5);
        std::error_code linkError;
        // A pid that has ended, or that now belongs to another program, no longer links to the
        // logged executable and is left alone.
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", linkError)
                .string() != executable) {
            continue; // ended already
        }
        // Processes started by startApplication are children that TearDown kills itself.
        bool ours = false;
        for (auto& process : applications_) {
            ours = ours || process->processId() == pid;
        }
        // The pid > 0 check keeps an unreadable line from becoming kill(0, ...), which would
        // signal this whole process group.
        if (pid > 0 && !ours) {
            kill(pid, SIGTERM);
        }
    }
}

} // namespace tarvo::test
