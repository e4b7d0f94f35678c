/*
 * Implements the friend calls for when no backend is configured: each completion, if set, runs at
 * once with a failure, the error -2 or false.
 */
#include "social/BackendFriends.h"

namespace social {

void UnconfiguredBackendFriends::getInviterInfo(const std::string&, const std::string&,
                                                InviterInfoCompletion completion) {
    if (completion) completion(core::Error::make(errorDomain, -2, "No backend is configured"));
}

void UnconfiguredBackendFriends::acceptInvite(const std::string&, const std::string&, AcceptCompletion completion) {
    if (completion) completion(false);
}

}  // namespace social
