#pragma once

namespace shell {
class Registry;
}

namespace onboarding {

// Registers the "Onboarding" interface file (the pager as its initial screen, the welcome and detection pages
// as scenes; the Health page comes from the health subsystem) and the screens by their class names. The shell
// pushes the initial screen on the first launch. Main thread.
void registerSubsystem(shell::Registry& registry);

}  // namespace onboarding
