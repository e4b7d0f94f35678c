#pragma once

namespace shell {
class Registry;
}

namespace reminders {

// Registers the reminder list and the editor's screens by identifier, installs the notification permission
// dialog and, outside scripts and tests, the start of the notification agent.
void registerSubsystem(shell::Registry& registry);
// The notifications entry of the app's permissions page, over the current notification center's kept decision.
// Called by `registerSubsystem`.
void registerNotificationPermission(shell::Registry& registry);

// Once the store is ready at launch: the pending requests and the stored reminders made to agree, off the main
// queue.
void reconcileAtLaunch();

}  // namespace reminders
