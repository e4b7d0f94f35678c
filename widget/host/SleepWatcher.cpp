/*
 * Turns logind's PrepareForSleep signal on the system bus into a call of the stored callback, made
 * only when the signal reports waking.
 */
#include "SleepWatcher.h"

#include <QDBusConnection>

namespace widgethost {

SleepWatcher::SleepWatcher(std::function<void()> resumed, QObject* parent)
    : QObject(parent), resumed_(std::move(resumed)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus the connection is skipped and watching_ stays false.
    if (!bus.isConnected()) return;
    watching_ = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                            SLOT(prepareForSleep(bool)));
}

void SleepWatcher::prepareForSleep(bool sleeping) {
    if (!sleeping && resumed_) resumed_();
}

}  // namespace widgethost
