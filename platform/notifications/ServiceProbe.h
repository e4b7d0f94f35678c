#pragma once

#include <string>

namespace notifications {

// Whether the desktop's notification service (org.freedesktop.Notifications on the session bus) can be reached.
enum class ServiceReach {
    reachable,     // a program on the session bus owns the service, or the bus starts one when asked
    noSessionBus,  // no session bus can be reached
    noService,     // the session bus answers, but no program shows notifications
};

// Asks the session bus now (the one the desktop gives, or the bus at `busAddress` when one is named), on a
// connection of its own that is closed again, so a service that comes later is found by the next question. The
// desktop's bus is the one DBUS_SESSION_BUS_ADDRESS names, else $XDG_RUNTIME_DIR/bus; with neither there is no
// session bus, and none is launched to answer.
// Blocks for at most a few seconds of the bus's answers; any thread, with the application object made.
ServiceReach probeNotificationService(const std::string& busAddress = {});

// The address of the session bus the desktop gives: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that
// socket exists; empty when there is neither (a connection would then launch a bus of its own for the X display).
std::string sessionBusAddress();

// How a reach reads in a log line: "reachable", "no session bus", "no notification service".
std::string describe(ServiceReach reach);

}  // namespace notifications
