/*
 * Runs one wake of the notification agent in three passes. It reads the pending file and shows
 * what is due, then rewrites the file under its lock from a fresh read using per-identifier
 * outcomes, then finds the earliest next firing among what is left. Showing happens between the
 * read and the locked update, so the update acts only on identifiers it saw and leaves requests
 * added meanwhile alone.
 */
#include "Agent.h"

#include <algorithm>
#include <map>

namespace notifications {

Agent::Agent(PendingRequestsFile file, Presenter& presenter, std::function<void(const std::string&)> report)
    : file_(std::move(file)), presenter_(presenter), report_(std::move(report)) {}

Agent::Wake Agent::wake(core::Date now, const core::Calendar& calendar) {
    Wake result;
    std::vector<std::string> skipped;
    auto pending = file_.read(&skipped);
    if (!pending) {
        if (report_) report_(pending.error().localizedDescription);
        return result;
    }
    if (report_) {
        for (const auto& why : skipped) report_("pending requests file: " + why + ", skipped");
    }

    // Show what is due without holding the file, so the app is never kept waiting on the desktop.
    enum class Outcome { shown, missing, never };
    // Keyed by identifier so the locked update can match the requests it rereads; a request not
    // yet due gets no entry.
    std::map<std::string, Outcome> outcomes;
    for (const auto& request : *pending) {
        const auto next = request.trigger.nextDate(request.armedFrom, calendar);
        if (!next) {
            outcomes[request.identifier] = Outcome::never;
            continue;
        }
        if (*next > now) continue;
        const auto shown = presenter_.show(request);
        if (shown) {
            outcomes[request.identifier] = Outcome::shown;
            // A success re-arms the one-time report, so a later outage is reported again.
            reportedMissing_ = false;
        } else {
            outcomes[request.identifier] = Outcome::missing;
            result.serviceMissing = true;
            if (!reportedMissing_ && report_) report_(shown.failure()->localizedDescription);
            reportedMissing_ = true;
        }
    }

    std::vector<Request> remaining;
    const auto written = file_.update([&](std::vector<Request>& requests) {
        std::erase_if(requests, [&](Request& request) {
            const auto found = outcomes.find(request.identifier);
            if (found == outcomes.end() || found->second == Outcome::missing) return false;
            // Never-firing and shown one-off requests leave; a shown repeating one stays, counted
            // again from this wake's `now`.
            if (found->second == Outcome::never || !request.trigger.repeats) return true;
            request.armedFrom = now;
            return false;
        });
        remaining = requests;
    });
    if (!written && report_) report_(written.failure()->localizedDescription);

    // Taken from the list as rewritten, so re-armed repeats are counted from `now`.
    for (const auto& request : remaining) {
        const auto next = request.trigger.nextDate(request.armedFrom, calendar);
        if (next && (!result.nextDue || *next < *result.nextDue)) result.nextDue = next;
    }
    return result;
}

}  // namespace notifications
