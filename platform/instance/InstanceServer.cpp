/*
 * Runs both ends of the instance's local socket in the data folder. InstanceServer listens with Qt
 * and accepts same-user connections up to a limit. It buffers each connection until one line
 * arrives, decodes it, and passes the delivery to the handler. It then writes one answer line and
 * disconnects. deliver, used by a later start, connects with POSIX calls, sends the encoded
 * delivery and waits for that line; answers only probes whether anything accepts.
 */
#include "instance/InstanceServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>
#include <cerrno>
#include <cstring>

#include "core/Container.h"
#include "core/LocalPeer.h"

namespace instance {
namespace {

// Dynamic property in which each socket keeps the bytes of its line received so far, between
// readyRead signals.
constexpr const char* kBufferProperty = "plimsetDeliveryBuffer";

// A connected stream socket to `path`, or -1.
int connectTo(const std::filesystem::path& path) {
    const std::string text = path.string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so a path of sizeof(sun_path) bytes or
    // more is refused.
    if (text.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::filesystem::path socketPath() { return core::Container::dataFolder() / "instance.sock"; }

InstanceServer::InstanceServer(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

InstanceServer::~InstanceServer() {
    if (server_) server_->close();  // removes the socket file
}

core::Result<void> InstanceServer::listen(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return deliveryError(10, "the socket path " + text + " is too long for a local socket");
    }
    // A path that accepts a connection belongs to a live instance, whose socket file must not be
    // removed.
    if (const int fd = connectTo(path); fd >= 0) {
        ::close(fd);
        return deliveryError(11, "another instance listens at " + text);
    }
    path_ = path;
    if (auto listened = listenAgain(); !listened) return listened;
    // The socket must outlive any failure to accept: look every second that it still listens.
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this] {
        if (server_ && !server_->isListening()) (void)listenAgain();
    });
    watch->start(1000);
    return {};
}

core::Result<void> InstanceServer::listenAgain() {
    const std::string text = path_.string();
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    // Only a socket file is removed; anything else at the path stays, and listening there then
    // fails.
    if (std::filesystem::is_socket(path_, ignored))
        std::filesystem::remove(path_, ignored);  // left by an instance that ended, or by our own closed listener

    if (server_) {
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    auto* server = new QLocalServer(this);
    // UserAccessOption restricts the socket file to the user running the instance.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(text))) {
        const auto reason = server->errorString().toStdString();
        delete server;
        return deliveryError(12, "cannot listen at " + text + ": " + reason);
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
    return {};
}

void InstanceServer::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Refused connections are aborted at once and counted; their peer gets no answer line.
        if (open_ >= maximumConnections || !core::peerIsSameUser(socket->socketDescriptor())) {
            ++refused_;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        // open_ counts live accepted sockets and drops as each is destroyed, which disconnected
        // arranges through deleteLater.
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Parented to the socket, the timer goes with it. If no full line arrives within
        // readTimeoutMs, the peer is answered with a code 1 error.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] {
            ++refused_;
            answer(socket, deliveryError(1, "the message did not come in time"));
        });
        timer->start(readTimeoutMs);
        // Bytes that arrived before readyRead was connected are read now.
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void InstanceServer::read(QLocalSocket* socket) {
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property(kBufferProperty).toByteArray();
    // Never more than one message's worth (and one byte to tell it is too long).
    buffer += socket->read(static_cast<qint64>(maximumMessageBytes) + 1 - buffer.size());
    const auto newline = buffer.indexOf('\n');
    if (newline < 0 && buffer.size() <= static_cast<qsizetype>(maximumMessageBytes)) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    if (newline < 0) {
        ++refused_;
        answer(socket, deliveryError(1, "the message is longer than 4096 bytes"));
        return;
    }
    // Only up to the first line feed is decoded; bytes after it are ignored.
    auto delivery = decode(std::string_view(buffer.constData(), static_cast<std::size_t>(newline + 1)));
    if (!delivery) {
        ++refused_;
        answer(socket, delivery.error());
        return;
    }
    ++handled_;
    answer(socket, handler_ ? handler_(*delivery) : core::Result<void>());
}

void InstanceServer::answer(QLocalSocket* socket, const core::Result<void>& result) {
    // A socket is answered only once: marking it and stopping its timers keeps the timeout from
    // sending a second answer.
    if (socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);
    for (auto* timer : socket->findChildren<QTimer*>()) timer->stop();
    socket->write(QByteArray::fromStdString(encodeAnswer(result)));
    socket->flush();
    socket->disconnectFromServer();
}

bool InstanceServer::waitForHandled(int count, double seconds) {
    // Pumps the event loop in slices of up to 50 ms until handled_ reaches count; 0.5 seconds
    // gives a 500 ms deadline.
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (handled_ < count) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

bool answers(const std::filesystem::path& path) {
    const int fd = connectTo(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

DeliveryOutcome deliver(const Delivery& delivery, std::string& error, const std::filesystem::path& path,
                        int timeoutMs) {
    // A malformed delivery is refused before connecting, so the caller stops instead of waiting
    // for an instance.
    if (auto checked = check(delivery); !checked) {
        error = checked.error().localizedDescription;
        return DeliveryOutcome::refused;
    }
    const int fd = connectTo(path);
    // Only a failed connection reports noInstance, which lets the caller retry while the instance
    // starts.
    if (fd < 0) return DeliveryOutcome::noInstance;
    // The desktop's token for this start goes with it, so the instance may bring its window forward.
    Delivery withToken = delivery;
    if (withToken.activationToken.empty()) withToken.activationToken = activationTokenFromEnvironment();
    const std::string message = encode(withToken);
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a peer that has closed into an error rather than SIGPIPE. A short
        // send continues from where it stopped.
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            error = "the running instance closed the link";
            return DeliveryOutcome::refused;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    // A negative timeoutMs makes the deadline never expire; remainingTime then gives -1, which
    // poll takes as no limit.
    QDeadlineTimer deadline(timeoutMs);
    char buffer[512];
    // Reading stops at the first line feed, past maximumMessageBytes, at the deadline, or when the
    // instance closes or fails.
    while (reply.size() <= maximumMessageBytes && reply.find('\n') == std::string::npos) {
        pollfd poller{fd, POLLIN, 0};
        const auto left = deadline.remainingTime();
        if (left == 0) break;
        const int ready = ::poll(&poller, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto newline = reply.find('\n');
    // A reply cut short, or longer than the limit without a line feed, counts as no answer.
    if (newline == std::string::npos) {
        error = "the running instance did not answer";
        return DeliveryOutcome::refused;
    }
    auto outcome = decodeAnswer(std::string_view(reply).substr(0, newline));
    if (!outcome) {
        error = outcome.error().localizedDescription;
        return DeliveryOutcome::refused;
    }
    return DeliveryOutcome::delivered;
}

}  // namespace instance
