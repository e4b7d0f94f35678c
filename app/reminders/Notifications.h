#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Date.h"
#include "core/Error.h"
#include "notifications/Center.h"
#include "reminders/ReminderDays.h"

namespace reminders {

// How reminders reach the notification center: authorization, and the requests of a reminder, whose
// identifiers ("reminder-" and an upper-case UUID) the reminder keeps. It never touches the store.
//
// A one-off request fires at the year, month, day, hour and minute of its date; a weekly request fires every
// week at a weekday, hour and minute, built from those numbers and nothing else, so no chosen day is lost or
// shifted around a year end or a daylight-saving change.
class Notifications {
public:
    // The center every call uses: `notifications::Center::current()` unless a test installs another.
    static notifications::Center& center();
    static void useCenter(notifications::Center* center);

    // Asks for badge, sound and alert; an error goes to the error sink.
    static void requestAuthorization();
    // The status, always on the main queue, once per call.
    static void checkAuthorizationStatus(std::function<void(notifications::AuthorizationStatus)> completion);
    // Whether the desktop can show notifications now, always on the main queue, once per call.
    static void checkServiceReach(std::function<void(notifications::ServiceReach)> completion);

    // Adds one request with the date's parts (one-off: year to minute; repeating: weekday, hour, minute) and
    // returns its identifier at once. When the request cannot be written (the folder is read-only or full) the
    // error is reported and, when `failure` is given, kept there; the request is then not pending.
    static std::string scheduleReminder(const std::string& message, core::Date date, bool repeats,
                                        std::optional<core::Error>* failure = nullptr);
    // One weekly request per weekday in `days`, Sunday first, at the date's hour and minute; their identifiers.
    // All or none: when one cannot be written, those added before it are removed again and the list is empty.
    static std::vector<std::string> scheduleWeeklyReminders(ReminderDays days, const std::string& message,
                                                            core::Date date,
                                                            std::optional<core::Error>* failure = nullptr);
    // Removes pending requests; identifiers no longer pending are ignored. The error when the requests could
    // not be removed (they all stay pending then).
    static std::optional<core::Error> removePendingRequests(const std::vector<std::string>& identifiers);
    // Removes them as `removePendingRequests` does and gives back the requests removed, for
    // `restorePendingRequests` to put back as they were when the change they made way for cannot be saved.
    static core::Result<std::vector<notifications::Request>> takePendingRequests(
        const std::vector<std::string>& identifiers);
    // Puts requests taken before back as they were; an error is reported.
    static std::optional<core::Error> restorePendingRequests(const std::vector<notifications::Request>& requests);

    // "reminder-" and a new random UUID in upper case (45 characters).
    static std::string makeIdentifier();

private:
    static std::string add(notifications::CalendarTrigger trigger, const std::string& message,
                           std::optional<core::Error>* failure);
};

}  // namespace reminders
