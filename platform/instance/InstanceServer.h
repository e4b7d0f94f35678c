#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/Result.h"
#include "instance/Delivery.h"

class QLocalServer;
class QLocalSocket;

namespace instance {

// `<data folder>/instance.sock`: instances with different data folders never meet.
std::filesystem::path socketPath();

// Listens for deliveries from later starts of the program. The socket file is the user's only (0600) and a
// peer of another user is dropped before anything is read (its credentials are checked). Each connection
// brings one message (bounded, read within `readTimeoutMs`); it is decoded, handed to the handler on the main
// thread and answered, and the connection closed. Nothing in a message is run: the handler gets checked data.
//
// At most `maximumConnections` are served at once (later ones are closed at once), and a client that stays silent
// is answered and closed after `readTimeoutMs`. Should the listening socket close anyway (the system out of file
// descriptors when a connection came), it is made again within a second, so later starts always find it.
class InstanceServer : public QObject {
public:
    using Handler = std::function<core::Result<void>(const Delivery& delivery)>;
    static constexpr int readTimeoutMs = 5000;
    static constexpr int maximumConnections = 16;

    explicit InstanceServer(Handler handler, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Starts listening at `path`. A socket file left by an instance that ended is replaced; an error when
    // another instance answers there, or the socket cannot be made.
    core::Result<void> listen(const std::filesystem::path& path = socketPath());

    // Deliveries handed to the handler so far, and messages refused (malformed, too long, too slow).
    int handledCount() const { return handled_; }
    // Connections being served now.
    int connectionCount() const { return open_; }
    int refusedCount() const { return refused_; }
    // Runs the event loop until `count` deliveries have been handed over in all, at most `seconds` of real
    // time; false when they did not come.
    bool waitForHandled(int count, double seconds);

private:
    core::Result<void> listenAgain();
    void accept();
    void read(QLocalSocket* socket);
    void answer(QLocalSocket* socket, const core::Result<void>& result);

    Handler handler_;
    QLocalServer* server_ = nullptr;
    std::filesystem::path path_;
    int open_ = 0;
    int handled_ = 0;
    int refused_ = 0;
};

// Whether an instance accepts connections at `path`.
bool answers(const std::filesystem::path& path = socketPath());

enum class DeliveryOutcome { noInstance, delivered, refused };

// Hands a checked delivery to the instance listening at `path` and waits (at most `timeoutMs`) for its answer.
// `noInstance` when nobody listens there; `refused` with the reason in `error`. A delivery without an activation
// token carries the one this process was started with (`activationTokenFromEnvironment`).
DeliveryOutcome deliver(const Delivery& delivery, std::string& error, const std::filesystem::path& path = socketPath(),
                        int timeoutMs = 10000);

}  // namespace instance
