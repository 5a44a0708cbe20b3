// tarvo-controller: a stand-in for the desktop controller application, for
// tests and for trying the installer by hand.
//
//   tarvo-controller make-bundle <X.app> <identifier> <name>
//       writes a tiny application bundle whose executable is a copy of this
//       program; started from there it runs until SIGTERM, noting its pid and
//       arguments in $TARVO_CONTROLLER_LAUNCH_LOG.
//   tarvo-controller post-credentials [<64 hex digits> | --none]
//       posts the credentials notification on the session bus: with the
//       given external form, without credentials (--none), or, by default,
//       with the rights this program obtains itself, as the controller does.

#include <QByteArray>
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <string_view>

#include "installer/ControllerBundle.h"
#include "installer/CredentialsNotification.h"
#include "support/TMAuthorization.h"

using namespace tarvo;
using namespace tarvo::installer;

namespace {

int usage() {
    std::fprintf(stderr, "usage: tarvo-controller make-bundle <X.app> <identifier> <name>\n"
                         "       tarvo-controller post-credentials [<64 hex digits> | --none]\n");
    return 2;
}

// The administrator rights of this program, in their external form.
std::optional<QByteArray> obtainedCredentials() {
    auto authorization = support::TMAuthorization::create();
    if (!authorization || !authorization->authorizeForRootWithPrompt("", true, true)) {
        return std::nullopt;
    }
    auto form = authorization->externalRights();
    if (!form) {
        return std::nullopt;
    }
    // The grant must outlive this program, for the installer takes it over.
    authorization->setUseDefaultFlags(true);
    return QByteArray(reinterpret_cast<const char*>(form->data()),
                      static_cast<qsizetype>(form->size()));
}

int postCredentials(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QVariantMap userInfo;
    std::string_view argument = argc > 2 ? argv[2] : "";
    if (argument == "--none") {
        // A notification without credentials.
    } else if (!argument.empty()) {
        auto form = QByteArray::fromHex(QByteArray(argv[2]));
        if (argument.size() != 64 || form.size() != 32) {
            std::fprintf(stderr, "tarvo-controller: the external form is 64 hex digits\n");
            return 2;
        }
        userInfo = CredentialsNotification::userInfoWithCredentials(form);
    } else {
        auto form = obtainedCredentials();
        if (!form) {
            std::fprintf(stderr, "tarvo-controller: no administrator rights\n");
            return 1;
        }
        userInfo = CredentialsNotification::userInfoWithCredentials(*form);
    }
    if (!CredentialsNotification::post(userInfo)) {
        std::fprintf(stderr, "tarvo-controller: cannot post on the session bus\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (ControllerBundle::runningAsApplication()) {
        return ControllerBundle::runApplication(argc, argv);
    }
    std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "make-bundle" && argc == 5) {
        auto made = ControllerBundle::make(argv[2], argv[3], argv[4]);
        if (!made) {
            std::fprintf(stderr, "tarvo-controller: %s\n", made.error().toString().c_str());
            return 1;
        }
        return 0;
    }
    if (command == "post-credentials" && argc <= 3) {
        return postCredentials(argc, argv);
    }
    return usage();
}
