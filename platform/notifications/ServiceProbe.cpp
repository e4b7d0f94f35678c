#include "ServiceProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <atomic>

namespace notifications {
namespace {

constexpr int kAnswerMs = 2000;
const QString kService = QStringLiteral("org.freedesktop.Notifications");

// A call to the bus itself; its one answer, or nothing when the bus gave none in time.
QVariant askBus(const QDBusConnection& bus, const QString& member, const QVariantList& arguments = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), member);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kAnswerMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().front();
}

}  // namespace

ServiceReach probeNotificationService(const std::string& busAddress) {
    static std::atomic<unsigned> counter{0};
    const QString name = QStringLiteral("plimset-notification-probe-") + QString::number(counter.fetch_add(1));
    ServiceReach reach = ServiceReach::noSessionBus;
    {
        const QDBusConnection bus = busAddress.empty()
                                        ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                        : QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
        if (bus.isConnected()) {
            // Owned by a program now, or one the bus starts when a notification is sent.
            const bool shown = askBus(bus, QStringLiteral("NameHasOwner"), {kService}).toBool() ||
                               askBus(bus, QStringLiteral("ListActivatableNames")).toStringList().contains(kService);
            reach = shown ? ServiceReach::reachable : ServiceReach::noService;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return reach;
}

std::string describe(ServiceReach reach) {
    switch (reach) {
        case ServiceReach::reachable:
            return "reachable";
        case ServiceReach::noSessionBus:
            return "no session bus";
        case ServiceReach::noService:
            return "no notification service";
    }
    return "";
}

}  // namespace notifications
