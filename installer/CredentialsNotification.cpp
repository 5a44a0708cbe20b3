#include "installer/CredentialsNotification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace tarvo::installer {

namespace CredentialsNotification {

bool post(const QVariantMap& userInfo) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    auto message = QDBusMessage::createSignal(kPath, kInterface, kName);
    message << userInfo;
    if (!bus.send(message)) {
        return false;
    }
    // A call answered by the bus comes back only after the signal went out.
    return bus.interface() != nullptr && bus.interface()->isServiceRegistered(bus.baseService());
}

QVariantMap userInfoWithCredentials(const QByteArray& credentials) {
    return QVariantMap{{QString::fromLatin1(kCredentialsKey), credentials}};
}

std::optional<QByteArray> credentialsIn(const QVariantMap& userInfo) {
    auto value = userInfo.value(QString::fromLatin1(kCredentialsKey));
    if (!value.isValid() || value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value.toByteArray();
}

} // namespace CredentialsNotification

CredentialsListener::CredentialsListener(QObject* parent) : QObject(parent) {
}

bool CredentialsListener::start() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    if (!bus.connect(QString(), CredentialsNotification::kPath, CredentialsNotification::kInterface,
                     CredentialsNotification::kName, this, SLOT(onSignal(QVariantMap)))) {
        return false;
    }
    // The bus handles our messages in order: once it answers this call, it
    // has the match rule too, and a notification posted from now on reaches us.
    return bus.interface() != nullptr && bus.interface()->isServiceRegistered(bus.baseService());
}

void CredentialsListener::onSignal(const QVariantMap& userInfo) {
    emit received(userInfo);
}

} // namespace tarvo::installer
