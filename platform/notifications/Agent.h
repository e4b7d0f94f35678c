#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/Calendar.h"
#include "core/Date.h"
#include "core/Result.h"
#include "notifications/PendingRequestsFile.h"

namespace notifications {

// Shows one notification on the desktop; an error when the desktop's notification service cannot be reached.
class Presenter {
public:
    virtual ~Presenter() = default;
    virtual core::Result<void> show(const Request& request) = 0;
};

// What the notification agent does each time it wakes: deliver every pending request that is due, then say
// when to wake next. It reads the time it is given, so tests drive it on any clock; the program around it
// waits on the real clock and for changes of the file.
//
// A due request is shown once; a repeating one is then counted again from the moment it was shown, a one-off
// one leaves the file. When the service is missing the request stays pending, is tried again at the next
// wake, and the failure is reported once (again only after a delivery has succeeded). A request that can
// never fire (a one-off date already past when it was added) leaves the file. Requests the app removes while a
// delivery is under way stay removed.
class Agent {
public:
    struct Wake {
        std::optional<core::Date> nextDue;  // the earliest upcoming firing; none when nothing is pending
        bool serviceMissing = false;        // a delivery failed; try again soon
    };

    Agent(PendingRequestsFile file, Presenter& presenter, std::function<void(const std::string&)> report = {});

    Wake wake(core::Date now, const core::Calendar& calendar = core::Calendar::current());

private:
    PendingRequestsFile file_;
    Presenter& presenter_;
    std::function<void(const std::string&)> report_;
    bool reportedMissing_ = false;
};

}  // namespace notifications
