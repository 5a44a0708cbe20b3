// serverInstaller: installs, updates or uninstalls the controller application
// with the administrator rights the controller hands over; see
// TMInstallerAppDelegate for the arguments.

#include <QApplication>
#include <QTimer>

#include "installer/TMInstallerAppDelegate.h"
#include "platform/foundation/UserDefaults.h"

int main(int argc, char** argv) {
    tarvo::UserDefaults::setArguments(argc, argv);
    QApplication application(argc, argv);

    tarvo::installer::TMInstallerAppDelegate delegate;
    QObject::connect(&delegate, &tarvo::installer::TMInstallerAppDelegate::quitRequested,
                     &application, &QApplication::quit, Qt::QueuedConnection);
    QObject::connect(&application, &QApplication::aboutToQuit, &delegate,
                     &tarvo::installer::TMInstallerAppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate,
                       &tarvo::installer::TMInstallerAppDelegate::applicationDidFinishLaunching);
    return application.exec();
}
