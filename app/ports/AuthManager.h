#pragma once

#include <functional>
#include <optional>
#include <string>

#include "GCHelper.h"
#include "core/Error.h"

// The signed-in user of the hosted backend.
struct BackendUser {
    std::string uid;
};

// Signs in to the hosted backend with the Game Center player. Without a backend client (this platform has
// none configured) there is never a current user, and a sign-in reports why it could not happen.
class AuthManager {
public:
    using Completion = std::function<void(const std::optional<core::Error>&, const std::optional<BackendUser>&)>;

    // A failed Game Center result is handed on at once; a player that is not authenticated has no credential,
    // which is logged as "authError" and reported with the current user.
    static void signInWithGameCenter(const GameCenterAuthResult& result, const Completion& completion);
    static std::optional<BackendUser> currentUser();
};
