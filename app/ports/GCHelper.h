#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/Error.h"

// What a Game Center sign-in attempt of the local player gave: success with the player's authenticated flag,
// or a failure.
struct GameCenterAuthResult {
    enum class Failure { wrappedAuthenticatieHandler, needToAuthenticate };

    static GameCenterAuthResult success(bool authenticated) {
        GameCenterAuthResult result;
        result.authenticated = authenticated;
        return result;
    }
    static GameCenterAuthResult failed(Failure failure, std::optional<core::Error> error = std::nullopt) {
        GameCenterAuthResult result;
        result.failure = failure;
        result.error = std::move(error);
        return result;
    }

    bool isSuccess() const { return !failure.has_value(); }

    bool authenticated = false;
    std::optional<Failure> failure;
    std::optional<core::Error> error;
};

// The Game Center service of the local player. This platform has no Game Center account: the built-in helper,
// which the app keeps, answers at once that the local player is not authenticated, with no network, and the
// backend sign-in goes on with the app's own credential. Tests install a recording one.
class GCHelper {
public:
    using AuthCompletion = std::function<void(const GameCenterAuthResult&)>;

    virtual ~GCHelper() = default;

    // The completion may run more than once (whenever the player's state changes). The built-in helper reports
    // once, at once, through `handleAuthentication` with no error.
    virtual void authenticate(AuthCompletion completion);

    // One report of the identity layer: keeps its error (none clears it); an error is logged as "authError"
    // with "GameCenterError" and "localizedDescription" and handed on as `wrappedAuthenticatieHandler`, else
    // success with `authenticated`. Main queue.
    void handleAuthentication(const std::optional<core::Error>& error, bool authenticated,
                              const AuthCompletion& completion);
    // The error of the last report; the leaderboard shows its sign-in alert instead of signing in again while
    // there is one. Main queue.
    const std::optional<core::Error>& error() const { return error_; }

    static std::shared_ptr<GCHelper> shared();
    // Installs the helper in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<GCHelper> install(std::shared_ptr<GCHelper> helper);

private:
    std::optional<core::Error> error_;
};
