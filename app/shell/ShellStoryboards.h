#pragma once

namespace shell {

// Registers the interface files of the tab shell that no subsystem has registered yet: "Stats", "Calendar"
// and "Settings" with their tab navigation controllers over the placeholder screens, and "PushUp" with a
// placeholder start screen. Subsystems register their real files first; main thread.
void registerShellStoryboards();

}  // namespace shell
