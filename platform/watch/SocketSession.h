#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dispatch/Queue.h"
#include "watch/Frame.h"
#include "watch/Session.h"

namespace watch {

// A session over a local stream socket that a companion process connects to. The socket is made on the
// first `activate` (its folder 0700, the socket 0600) and only a peer of the same user is accepted (checked
// with the socket's peer credentials); one companion at a time. A companion activates with an `activate`
// frame; when it goes away the session becomes inactive, then deactivated. Every frame received is outside
// input: size-bounded, decoded defensively and, when malformed, dropped (an oversized length ends the
// connection).
class SocketSession final : public Session, public std::enable_shared_from_this<SocketSession> {
public:
    static std::shared_ptr<SocketSession> make(std::string path = socketPath());
    ~SocketSession() override;

    ActivationState activationState() const override { return state_.load(); }
    void setDelegate(std::weak_ptr<SessionDelegate> delegate) override;
    void activate() override;
    void sendMessage(Dictionary message, std::function<void(const core::Error&)> errorHandler) override;
    core::Result<void> updateApplicationContext(Dictionary context) override;

    const std::string& path() const { return path_; }
    // Why the socket could not be made, if it could not (the session then never activates).
    std::optional<core::Error> listenError() const;
    // Frames received and dropped as malformed so far.
    int refusedFrames() const { return refusedFrames_.load(); }

private:
    explicit SocketSession(std::string path);
    core::Result<void> listen();
    void run();
    void accept();
    void readClient();
    void closeClient();
    void handle(const Frame& frame);
    bool write(const Frame& frame);  // with `mutex_` held
    void becomeActivated();
    template <class F>
    void tellDelegate(F call);

    std::string path_;
    dispatch::QueuePtr queue_;
    std::atomic<ActivationState> state_{ActivationState::notActivated};
    std::atomic<int> refusedFrames_{0};

    mutable std::mutex mutex_;  // everything below
    std::weak_ptr<SessionDelegate> delegate_;
    bool activationRequested_ = false;
    bool companionReady_ = false;  // the connected companion sent `activate`
    std::optional<Dictionary> context_;
    std::optional<core::Error> listenError_;
    bool listening_ = false;
    int listenFd_ = -1;
    int clientFd_ = -1;
    int wakeFd_ = -1;
    FrameReader reader_;

    std::thread thread_;
};

}  // namespace watch
