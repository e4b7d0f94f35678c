#include "ServiceProbe.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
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

// Never a bus that a connection would launch: with no bus, the bus library would start one of its own for the X
// display (forking this program, threads and all) only to answer a question, or to show nothing on it.
std::string sessionBusAddress() {
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!named.isEmpty()) return named.toStdString();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return {};
    const QString socket = runtime + QStringLiteral("/bus");
    struct stat status {};
    if (::stat(QFile::encodeName(socket).constData(), &status) != 0 || !S_ISSOCK(status.st_mode)) return {};
    return (QStringLiteral("unix:path=") + socket).toStdString();
}

ServiceReach probeNotificationService(const std::string& busAddress) {
    static std::atomic<unsigned> counter{0};
    const QString name = QStringLiteral("plimset-notification-probe-") + QString::number(counter.fetch_add(1));
    const QString address = QString::fromStdString(busAddress.empty() ? sessionBusAddress() : busAddress);
    if (address.isEmpty()) return ServiceReach::noSessionBus;
    ServiceReach reach = ServiceReach::noSessionBus;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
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
