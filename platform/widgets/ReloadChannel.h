#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/Result.h"

class QLocalServer;
class QLocalSocket;

namespace widgets {

// `<data folder>/widgets.sock`: the app and the widget host of one data folder meet there.
std::filesystem::path reloadSocketPath();

// The one message of the channel, a line of its own.
inline constexpr const char* reloadMessage = "reload-all-timelines\n";

// The app's side: asks the widget host listening at `path` to reload every timeline. Never blocks for long
// (the socket is non-blocking; a host that does not take the message at once misses it) and is safe from any
// thread. False when no host listens there.
bool requestReloadAllTimelines(const std::filesystem::path& path = reloadSocketPath());

// The widget host's side. The socket file is the user's only (0600); a peer of another user is dropped before
// anything is read. Requests that come within `coalesceSeconds` of the first one make a single reload, run on
// the main queue once that time has passed.
class ReloadListener : public QObject {
public:
    static constexpr double coalesceSeconds = 0.25;
    static constexpr int maximumMessageBytes = 256;

    explicit ReloadListener(std::function<void()> reload, QObject* parent = nullptr);
    ~ReloadListener() override;

    // Starts listening at `path`, replacing a socket file left by a host that ended; an error when another host
    // answers there or the socket cannot be made.
    core::Result<void> listen(const std::filesystem::path& path = reloadSocketPath());

    int requestCount() const { return requests_; }
    int reloadCount() const { return reloads_; }
    int refusedCount() const { return refused_; }

private:
    void accept();
    void read(QLocalSocket* socket);
    void request();

    std::function<void()> reload_;
    QLocalServer* server_ = nullptr;
    bool scheduled_ = false;
    int requests_ = 0;
    int reloads_ = 0;
    int refused_ = 0;
};

}  // namespace widgets
