#pragma once

namespace shell {
class Registry;
}

namespace health {

// Installs the health records' services (the setup assistant, the workout writer, the body measurements), the
// permission sheet and the companion watch link (the app's `Watch` over the local watch session, whose socket is
// made at once so a companion can activate before the first workout), and registers the health screens. Main
// thread.
void registerSubsystem(shell::Registry& registry);
// The entries of the app's permissions page, one per type the app writes ("health.<type>", write) or reads
// (read), kept by the shared health records (unavailable without them). Called by `registerSubsystem`.
void registerHealthPermissions(shell::Registry& registry);
// The script command `health-records unavailable` (this computer has no health records from then on) or
// `health-records weight POUNDS` (the person's own weight entered in the records a minute ago): what a person
// sets outside the app, on a machine without a way to. Before a script is read; `registerSubsystem` adds it
// too (once).
void registerScriptCommands();

}  // namespace health
