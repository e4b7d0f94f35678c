#pragma once

// The names of the notifications the leaderboards listen to on `core::NotificationCenter`.
namespace social {

// The local player's sign-in state changed (signed in, signed out, another player).
inline constexpr const char* localPlayerAuthenticationDidChange = "localPlayerAuthenticationDidChange";
// A sync with the backend finished: the upload after a sign-in, a workout's end, a manual entry or an accepted
// invitation. What the boards show may have changed.
inline constexpr const char* backendSyncDidFinish = "backendSyncDidFinish";

}  // namespace social
