#pragma once

namespace shell {
class Registry;
}

namespace health {

// Installs the health records' services (the setup assistant, the workout writer, the body measurements) and
// the permission sheet, and registers the health screens.
void registerSubsystem(shell::Registry& registry);

}  // namespace health
