#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "core/Date.h"
#include "ports/WatchNetwork.h"

// The link to the companion watch. The health subsystem installs the real link; the built-in one drops
// everything (no watch is paired). Calls may come from any queue and return at once.
class Watch {
public:
    virtual ~Watch() = default;

    // Sends {raw kind: payload}, or queues it until the link is up.
    virtual void send(WatchNetwork kind, nlohmann::json payload) = 0;
    // Replaces the watch's application context with {"pushUps": total, "date": date} when the link is up.
    virtual void updateApplicationContext(int pushUps, core::Date date) = 0;

    static std::shared_ptr<Watch> shared();
    // Installs the link in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<Watch> install(std::shared_ptr<Watch> watch);
};
