/*
 * Sends a single PowerOff call to logind over D-Bus and returns without waiting for a reply, so
 * the caller learns nothing of a refusal.
 */
#include "window/ui/logind_shutdown.h"

#include <QDBusConnection>
#include <QDBusMessage>

void LogindShutdown::requestShutdown()
{
    QDBusMessage powerOff = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    powerOff << false;  // not interactive: no authentication prompt
    QDBusConnection::systemBus().send(powerOff);
}
