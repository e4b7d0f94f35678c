#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "core/Date.h"
#include "ports/WatchNetwork.h"

// The link to the companion watch. The health subsystem installs the real link; the built-in one drops
// everything (no watch is paired). Calls may come from any queue and return at once.
//
// Payloads are JSON values; the link puts each kind on the wire in its own type: "0" and "5" the empty string,
// "1" a date (given as seconds since 2001-01-01), "2" an array of three integers, "3" data (the bytes of the
// summary's JSON text, given as that text).
class Watch {
public:
    virtual ~Watch() = default;

    // Sends {raw kind: payload}, or queues it until the link is up.
    virtual void send(WatchNetwork kind, nlohmann::json payload) = 0;
    // Replaces the watch's application context with {"pushUps": total, "date": date} when the link is up.
    virtual void updateApplicationContext(int pushUps, core::Date date) = 0;

    // For scripts run beside a companion process: blocks the calling thread for at most `seconds` of real time
    // until the link is activated, or until `count` messages of `kind` have come from the watch since launch
    // (each one handled). True when it happened; the built-in link answers false at once.
    virtual bool waitUntilActivated(double seconds) {
        (void)seconds;
        return false;
    }
    virtual bool waitForReceived(WatchNetwork kind, int count, double seconds) {
        (void)kind;
        (void)count;
        (void)seconds;
        return false;
    }

    static std::shared_ptr<Watch> shared();
    // Installs the link in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<Watch> install(std::shared_ptr<Watch> watch);
};
