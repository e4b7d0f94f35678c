#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CredentialStore.h"
#include "cloud/Functions.h"
#include "cloud/LocalPlayer.h"
#include "cloud/ReplyLimit.h"
#include "core/Result.h"

namespace cloud {

// The signed-in backend user.
struct BackendUser {
    std::string uid;
};

// Whether `address` is one the client talks to: https, or http on 127.0.0.0/8, ::1 or localhost (plain http is
// taken only for a loopback host, as the player's secret travels in the sign-in).
bool acceptableBackendAddress(const std::string& address);

// The client of one backend: the callables over HTTP (POST <address>/<name>, {"data": ...} in,
// {"result": ...} or {"error": {"status", "message"}} out), the player's sign-in with the secret the backend
// issued at the first one, the session token on every call, the caller's time zone and first weekday.
//
// Kept: the player's secret for this backend as "credential" in the credential store, and in `folder`
// (readable by the user only) `user.json` (the current user, so that it survives a relaunch). Requests are sent and
// read on a thread of their own; calls and sign-ins may be started from any thread and complete on the main queue. A
// call without a session signs in first; a call that answers "unauthenticated" signs in again and is retried once.
class HostedBackend final : public Functions {
public:
    // How long a request may take before it fails as unavailable, on the dispatch clock.
    static constexpr double kRequestTimeoutSeconds = 30.0;
    // The most bytes a reply's body may bring (the largest the backend sends, ReplyLimit.h); a longer one is
    // ended as it arrives and fails as unavailable.
    static constexpr std::size_t kMaxReplyBytes = cloud::kMaxReplyBytes;

    // The player's secret is kept in `credentials` (by default the private file `folder/credential.json`).
    HostedBackend(std::string address, LocalPlayer player, std::filesystem::path folder,
                  std::shared_ptr<CredentialStore> credentials = nullptr);
    ~HostedBackend() override;
    HostedBackend(const HostedBackend&) = delete;
    HostedBackend& operator=(const HostedBackend&) = delete;

    const std::string& address() const { return address_; }
    const LocalPlayer& player() const { return player_; }
    // Where the player's identity and secret are kept.
    CredentialStore& credentials() const { return *credentials_; }

    // Signs the player in (sending the kept secret, keeping a new one when the backend issues it); the user or
    // the error, on the main queue.
    void signIn(std::function<void(const core::Result<BackendUser>&)> completion);
    // The user of the last successful sign-in, also of an earlier launch; any thread.
    std::optional<BackendUser> currentUser() const;

    void call(const std::string& name, const nlohmann::json& data, CallCompletion completion) override;

    // Runs on the main queue whenever the backend answers a request (a result or an error it states), before
    // the request's completion: what failed while it was unreachable may be tried again. Any thread.
    void setAnswerObserver(std::function<void()> observer);

private:
    struct Shared;
    void post(const std::string& name, const nlohmann::json& data, bool withToken, CallCompletion completion);
    void signInOnMain(std::function<void(const core::Result<BackendUser>&)> completion);
    void callOnMain(const std::string& name, const nlohmann::json& data, bool mayRetry, CallCompletion completion);
    static void noteAnswer(const std::shared_ptr<Shared>& shared);

    std::string address_;
    LocalPlayer player_;
    std::filesystem::path folder_;
    std::shared_ptr<CredentialStore> credentials_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace cloud
