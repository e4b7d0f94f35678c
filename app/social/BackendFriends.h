#pragma once

#include <functional>
#include <string>

#include "core/Error.h"
#include "core/Result.h"
#include "social/FriendInviteRequest.h"

namespace social {

// The backend's friend functions ("friendsGetInviterInfo", "friendsAcceptInvite"). Completions run on the
// backend client's thread; callers move to the main queue themselves.
class BackendFriends {
public:
    // The domain of the errors the backend's callable functions report, with their status codes.
    static constexpr const char* functionsErrorDomain = "BackendFunctions";
    static constexpr long long invalidArgumentCode = 3;
    static constexpr long long notFoundCode = 5;
    // The domain of this service's own errors: -1 a reply of the wrong shape, -2 no backend to ask.
    static constexpr const char* errorDomain = "BackendFriends";

    using InviterInfoCompletion = std::function<void(const core::Result<FriendInviteRequest>&)>;
    using AcceptCompletion = std::function<void(bool accepted)>;

    virtual ~BackendFriends() = default;

    // The inviter's details for an invite link: the invite, or the backend's error.
    virtual void getInviterInfo(const std::string& inviterUID, const std::string& inviteToken,
                                InviterInfoCompletion completion) = 0;
    // Makes the inviter and the user friends; whether it worked.
    virtual void acceptInvite(const std::string& inviterUID, const std::string& inviteToken,
                              AcceptCompletion completion) = 0;
};

// The service while no backend client is configured: every call fails at once (the inviter's details with
// the error -2 of `BackendFriends::errorDomain`) without reaching the network.
class UnconfiguredBackendFriends final : public BackendFriends {
public:
    void getInviterInfo(const std::string& inviterUID, const std::string& inviteToken,
                        InviterInfoCompletion completion) override;
    void acceptInvite(const std::string& inviterUID, const std::string& inviteToken,
                      AcceptCompletion completion) override;
};

}  // namespace social
