/*
 * Carries one fixed line from the app to the widget host over a local socket. The app side
 * connects, sends `reloadMessage` once and closes. The host side listens through Qt, drops peers
 * of other users, reads whole lines and refuses anything else. Accepted requests are merged into
 * one reload per coalescing window.
 */
#include "widgets/ReloadChannel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/Container.h"
#include "core/LocalPeer.h"
#include "dispatch/Queue.h"

namespace widgets {
namespace {

core::Error channelError(long long code, const std::string& what) {
    return core::Error::make("widgets.reload", code, what);
}

}  // namespace

std::filesystem::path reloadSocketPath() { return core::Container::dataFolder() / "widgets.sock"; }

bool requestReloadAllTimelines(const std::filesystem::path& path) {
    sockaddr_un address{};
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    // The size check above leaves room for the terminating zero that is copied here.
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = false;
    // A non-blocking connect to a Unix socket fails at once when nobody listens or the backlog is
    // full; either way, this returns false.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::size_t length = std::strlen(reloadMessage);
        ssize_t written;
        do {
            written = ::send(fd, reloadMessage, length, MSG_NOSIGNAL);
        } while (written < 0 && errno == EINTR);
        // A partial write counts as not sent.
        sent = written == static_cast<ssize_t>(length);
    }
    ::close(fd);
    return sent;
}

ReloadListener::ReloadListener(std::function<void()> reload, QObject* parent)
    : QObject(parent), reload_(std::move(reload)) {}

ReloadListener::~ReloadListener() {
    if (server_) server_->close();
}

core::Result<void> ReloadListener::listen(const std::filesystem::path& path) {
    const QString name = QString::fromStdString(path.string());
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        // A host that answers within 500 ms is left alone. Otherwise `removeServer` deletes a
        // leftover file so listening can succeed.
        if (probe.waitForConnected(500)) {
            return channelError(1, "another widget host listens at " + path.string());
        }
    }
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        return channelError(2, "cannot listen at " + path.string() + ": " + server_->errorString().toStdString());
    }
    connect(server_, &QLocalServer::newConnection, this, &ReloadListener::accept);
    return {};
}

void ReloadListener::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // Reparented first, so that a refused socket's pending deletion and an accepted one's
        // lifetime are both tied to the listener.
        if (!core::peerIsSameUser(socket->socketDescriptor())) {
            ++refused_;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data that arrived before the `readyRead` connection was made would raise no signal, so
        // it is read here.
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void ReloadListener::read(QLocalSocket* socket) {
    // Also loops when more than the limit is buffered with no newline. readLine(257) returns at
    // most 256 bytes, so a 300-byte line with no newline yields 256 bytes, fails the comparison
    // and aborts the socket.
    while (socket->canReadLine() || socket->bytesAvailable() > maximumMessageBytes) {
        const QByteArray line = socket->readLine(maximumMessageBytes + 1);
        if (line == QByteArray(reloadMessage)) {
            request();
        } else {
            ++refused_;
            socket->abort();
            return;
        }
    }
}

void ReloadListener::request() {
    ++requests_;
    // Only the first request in a window schedules the reload; the ones after it are counted and
    // folded into it.
    if (scheduled_) return;
    scheduled_ = true;
    dispatch::Queue::main()->asyncAfter(coalesceSeconds, this, [this] {
        scheduled_ = false;
        ++reloads_;
        if (reload_) reload_();
    });
}

}  // namespace widgets
