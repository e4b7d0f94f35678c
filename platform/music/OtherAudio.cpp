#include "OtherAudio.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QStringList>

namespace music {
namespace {

constexpr int kTimeoutMs = 500;

bool anyPlaying(const QDBusConnection& bus) {
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    const auto names = bus.interface()->registeredServiceNames();
    if (!names.isValid()) return false;
    for (const QString& name : names.value()) {
        if (!name.startsWith("org.mpris.MediaPlayer2.")) continue;
        QDBusMessage call =
            QDBusMessage::createMethodCall(name, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get");
        call << QString("org.mpris.MediaPlayer2.Player") << QString("PlaybackStatus");
        const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) continue;
        const QVariant value = reply.arguments().front().value<QDBusVariant>().variant();
        if (value.toString() == "Playing") return true;
    }
    return false;
}

}  // namespace

bool isOtherAudioPlaying() { return anyPlaying(QDBusConnection::sessionBus()); }

bool isOtherAudioPlaying(const QString& busAddress) {
    // One named connection per bus, kept for the process: Qt's D-Bus aborts when a private connection it
    // opened by address is let go.
    const QString name = "plimset-music-" + QString::number(qHash(busAddress), 16);
    return anyPlaying(QDBusConnection::connectToBus(busAddress, name));
}

}  // namespace music
