#include "health/screens/HealthSubsystem.h"

#include "health/WatchLink.h"
#include "shell/Registry.h"
#include "watch/SocketSession.h"

namespace health {

void registerSubsystem(shell::Registry&) { ::Watch::install(WatchLink::make(watch::SocketSession::make())); }

}  // namespace health
