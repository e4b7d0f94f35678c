#pragma once

namespace shell {
class Registry;
}

namespace workout {

// Everything the workout subsystem offers the shell: the PushUp tab's root (the start screen), the "PushUp"
// interface file with its scenes, the segues of the start and workout screens, the workout screens by
// identifier, the router's questions about the PushUp tab, and the router's calls for the screens' links to
// the goals and the calendar (`WorkoutRoutes`). Main thread.
void registerSubsystem(shell::Registry& registry);
// The music library's entry ("music") of the app's permissions page. Called by `registerSubsystem`.
void registerMusicPermission(shell::Registry& registry);

}  // namespace workout
