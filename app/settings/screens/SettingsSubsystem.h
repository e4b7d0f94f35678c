#pragma once

namespace shell {
class Registry;
}

namespace settings {

// The Settings tab: its root screen and the "Settings" file (the settings table, the theme picker, the
// permissions page), the "goalsSegue" to the goals screen, the router's `SettingsRoute`, and the script
// command `picture-file`.
void registerSubsystem(shell::Registry& registry);
// The script command `picture-file PATH`: the next picture the person picks is that file (a script has no file
// dialog). Before a script is read; `registerSubsystem` adds it too (once).
void registerScriptCommands();

}  // namespace settings
