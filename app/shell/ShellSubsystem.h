#pragma once

namespace shell {

class Registry;

// The shell's own registrations: the tabs' interface files "Stats", "Calendar", "PushUp" and "Settings"
// (their initial screen is the tab), and the screen classes it shows itself (the generic empty tab screen,
// alerts, the tip sheet "DonoViewController") under their identifiers. Main thread.
void registerSubsystem(Registry& registry);
// The assistant's entry ("assistant") of the app's permissions page, over the assistant in use. Called by
// `registerSubsystem`.
void registerAssistantPermission(Registry& registry);

}  // namespace shell
