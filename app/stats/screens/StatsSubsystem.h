#pragma once

namespace shell {
class Registry;
}

namespace stats {

// Registers the Stats tab's root (the statistics screen), its screens by identifier and the router's
// `StatsRoute`.
void registerSubsystem(shell::Registry& registry);

}  // namespace stats
