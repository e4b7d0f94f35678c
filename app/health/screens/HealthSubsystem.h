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

}  // namespace health
