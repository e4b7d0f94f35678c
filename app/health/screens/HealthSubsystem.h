#pragma once

namespace shell {
class Registry;
}

namespace health {

// Everything the health subsystem offers the shell. Today: the companion watch link, installed as the app's
// `Watch` over the local watch session (its socket is made at once, so a companion can activate before the
// first workout). Main thread.
void registerSubsystem(shell::Registry& registry);

}  // namespace health
