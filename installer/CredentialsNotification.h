#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tarvo::installer {

// The controller hands its administrator rights to the installer in a
// notification that any program of the user's session can see: a D-Bus
// signal on the session bus named after the notification, whose one
// argument (a{sv}) is the notification's user information.
namespace CredentialsNotification {
inline constexpr const char* kName = "TMInstallToolCredentialsNotification";
inline constexpr const char* kCredentialsKey = "TMInstallToolCredentials";
inline constexpr const char* kPath = "/com/tarvo/DistributedNotification";
inline constexpr const char* kInterface = "com.tarvo.DistributedNotification";

// Posts the notification with `userInfo` and returns once the bus has it;
// false when there is no session bus or the signal could not be sent.
bool post(const QVariantMap& userInfo);

// The user information that carries `credentials`.
QVariantMap userInfoWithCredentials(const QByteArray& credentials);

// The credentials in a notification's user information, if any.
std::optional<QByteArray> credentialsIn(const QVariantMap& userInfo);
} // namespace CredentialsNotification

// Watches the session bus for the credentials notification.
class CredentialsListener : public QObject {
    Q_OBJECT
public:
    explicit CredentialsListener(QObject* parent = nullptr);

    // Starts watching; true once the bus will deliver the notification.
    bool start();

signals:
    void received(const QVariantMap& userInfo);

private slots:
    void onSignal(const QVariantMap& userInfo);
};

} // namespace tarvo::installer
