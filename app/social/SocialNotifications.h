#pragma once

namespace social {

// Posted on `core::NotificationCenter::defaultCenter()`, on the main queue, with no object.
// The local player's sign-in to the backend changed: signed in, signed in as another user, or no longer.
inline constexpr const char* kLocalPlayerAuthenticationDidChange = "localPlayerAuthenticationDidChange";
// A sync with the backend (the totals, and the week's workouts it lacked) has finished, whether or not it
// reached the backend: after a sign-in, a workout's end, a manual entry or an accepted invitation.
inline constexpr const char* kBackendSyncDidFinish = "backendSyncDidFinish";

}  // namespace social
