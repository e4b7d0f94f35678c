/*
 * Answers whether another program is playing audio by asking every MPRIS player on a D-Bus session
 * bus for its PlaybackStatus. `anyPlaying` does the blocking asking on one connection. The address
 * overload keeps one named connection per bus, and the two `askIsOtherAudioPlaying` functions run
 * the same question on a utility-priority global queue, then hand the answer to a reply queue.
 */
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
        // Other services on the bus are skipped without a call.
        if (!name.startsWith("org.mpris.MediaPlayer2.")) continue;
        QDBusMessage call =
            QDBusMessage::createMethodCall(name, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get");
        call << QString("org.mpris.MediaPlayer2.Player") << QString("PlaybackStatus");
        const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
        // A player that errors, times out or answers with nothing counts as not playing, and the
        // loop goes on to the next one.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) continue;
        const QVariant value = reply.arguments().front().value<QDBusVariant>().variant();
        if (value.toString() == "Playing") return true;
    }
    return false;
}

void askOnBackground(std::function<bool()> question, std::function<void(bool)> answer, dispatch::QueuePtr replyQueue) {
    if (!replyQueue) replyQueue = dispatch::Queue::main();
    dispatch::Queue::global(dispatch::QoS::utility)
        ->async([question = std::move(question), answer = std::move(answer), replyQueue = std::move(replyQueue)] {
            const bool playing = question();
            // The result is copied into the reply, so the blocking question never runs on the
            // reply queue; a null `answer` is tolerated.
            replyQueue->async([answer, playing] {
                if (answer) answer(playing);
            });
        });
}

}  // namespace

bool isOtherAudioPlaying() { return anyPlaying(QDBusConnection::sessionBus()); }

bool isOtherAudioPlaying(const QString& busAddress) {
    // One named connection per bus, kept for the process: Qt's D-Bus aborts when a private connection it
    // opened by address is let go.
    const QString name = "plimset-music-" + QString::number(qHash(busAddress), 16);
    return anyPlaying(QDBusConnection::connectToBus(busAddress, name));
}

void askIsOtherAudioPlaying(std::function<void(bool)> answer, dispatch::QueuePtr replyQueue) {
    askOnBackground([] { return isOtherAudioPlaying(); }, std::move(answer), std::move(replyQueue));
}

void askIsOtherAudioPlaying(const QString& busAddress, std::function<void(bool)> answer,
                            dispatch::QueuePtr replyQueue) {
    askOnBackground([busAddress] { return isOtherAudioPlaying(busAddress); }, std::move(answer), std::move(replyQueue));
}

}  // namespace music
