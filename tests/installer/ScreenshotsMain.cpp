// tarvo-installer-screenshots <folder>: runs the installer's flow in this
// process and saves what it shows: the install window, the update window and
// the unexpected-error alert, as PNG files in <folder>. Run it on a display
// (scripts/installer-screenshots starts a private one).

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/ControllerBundle.h"
#include "installer/TMInstallerAppDelegate.h"
#include "platform/foundation/UserDefaults.h"

using namespace tarvo;
using namespace tarvo::installer;

namespace {

bool save(QWidget& widget, const std::filesystem::path& path) {
    bool saved = widget.grab().save(QString::fromStdString(path.string()), "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "cannot write", path.c_str());
    return saved;
}

void useArguments(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {"serverInstaller"};
    for (const auto& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    UserDefaults::setArguments(static_cast<int>(argv.size()), argv.data());
}

// The window as it looks once the flow has started.
bool windowShot(const std::vector<std::string>& arguments, const std::filesystem::path& path) {
    useArguments(arguments);
    TMInstallerAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QApplication::processEvents();
    return save(delegate.window(), path);
}

// The first alert of a flow, taken once it runs.
bool alertShot(const std::vector<std::string>& arguments, const std::filesystem::path& path) {
    useArguments(arguments);
    TMInstallerAppDelegate delegate;
    bool saved = false;
    QObject::connect(&delegate, &TMInstallerAppDelegate::alertShown, &delegate,
                     [&saved, &path](QMessageBox* alert) {
                         QTimer::singleShot(0, alert, [alert, &saved, &path] {
                             saved = save(*alert, path);
                             alert->buttons().value(0)->click();
                         });
                     });
    delegate.applicationDidFinishLaunching();
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarvo-installer-screenshots <folder> <scratch folder>\n");
        return 2;
    }
    QApplication application(argc, argv);
    std::filesystem::path folder = argv[1];
    std::filesystem::path scratch = argv[2];
    auto old = scratch / "Applications" / "Tarvo.app";
    auto fresh = scratch / "Download" / "Tarvo.app";
    for (const auto& bundle : {old, fresh}) {
        if (auto made = ControllerBundle::make(bundle, "com.tarvo.panelApp2", "Tarvo"); !made) {
            std::fprintf(stderr, "%s\n", made.error().toString().c_str());
            return 1;
        }
    }
    std::vector<std::string> install = {"-TMInstallToolSrcPath", fresh.string(),
                                        "-TMInstallToolTrashPath", old.string()};
    auto update = install;
    update.insert(update.end(), {"-TMInstallToolIsUpdate", "YES"});
    bool ok = windowShot(install, folder / "installer-install.png");
    ok = windowShot(update, folder / "installer-update.png") && ok;
    ok = alertShot({}, folder / "installer-error.png") && ok;
    return ok ? 0 : 1;
}
