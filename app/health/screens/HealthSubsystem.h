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

}  // namespace health
