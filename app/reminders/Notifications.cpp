/*
 * Builds notification requests for reminders and hands them to a notification center: the system
 * one, unless a test has installed another through `useCenter`. One-off and weekly schedules both
 * go through `add`, which assigns a fresh identifier and logs any error. `add` also hands that
 * error back through the caller's pointer when one is given. Status queries hop to the main queue
 * before calling back. The remove, take and restore wrappers add only logging around the center's
 * own results.
 */
#include "reminders/Notifications.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>

#include "dispatch/Queue.h"
#include "support/BackendHelper.h"
#include "support/DateHelpers.h"

namespace reminders {
namespace {

// Atomic so a test can swap the center while other threads call `center()`; the pointer is not
// owned, so the center must outlive its use.
std::atomic<notifications::Center*> installedCenter{nullptr};

void reportError(const core::Error& error, unsigned line) {
    // Logs with no extra context; `line` is the caller's `__LINE__`, so the log points at the
    // failing call rather than here.
    BackendHelper::logError(error, nlohmann::json::object(), __FILE__, line);
}

}  // namespace

notifications::Center& Notifications::center() {
    // nullptr means no override, so `useCenter(nullptr)` goes back to the system center.
    if (auto* center = installedCenter.load()) return *center;
    return notifications::Center::current();
}

void Notifications::useCenter(notifications::Center* center) { installedCenter.store(center); }

void Notifications::requestAuthorization() {
    using namespace notifications::AuthorizationOptions;
    // The granted flag is ignored; only an error has an effect, and it goes to the log.
    center().requestAuthorization(badge | sound | alert, [](bool, std::optional<core::Error> error) {
        if (error) reportError(*error, __LINE__);
    });
}

void Notifications::checkAuthorizationStatus(std::function<void(notifications::AuthorizationStatus)> completion) {
    center().getAuthorizationStatus([completion = std::move(completion)](notifications::AuthorizationStatus status) {
        // The status is copied into a task on the main queue, so the completion runs there
        // whatever queue the center answers on.
        dispatch::Queue::main()->async([completion, status] { completion(status); });
    });
}

void Notifications::checkServiceReach(std::function<void(notifications::ServiceReach)> completion) {
    center().getServiceReach([completion = std::move(completion)](notifications::ServiceReach reach) {
        // Same hop to the main queue as in the status check.
        dispatch::Queue::main()->async([completion, reach] { completion(reach); });
    });
}

std::string Notifications::makeIdentifier() {
    static std::mutex mutex;
    // Seeded once from `std::random_device` and shared by every call; the mutex serialises draws
    // because the engine's state is shared.
    static std::mt19937_64 generator{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    {
        const std::lock_guard lock(mutex);
        // Two 64-bit draws fill the 16 bytes, each word written low byte first: i = 0 fills bytes
        // 0–7 and i = 8 fills bytes 8–15.
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            const std::uint64_t word = generator();
            for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
    std::string text = "reminder-";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 9 prefix characters,
        // 32 hex digits and 4 hyphens make 45.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

std::string Notifications::add(notifications::CalendarTrigger trigger, const std::string& message,
                               std::optional<core::Error>* failure) {
    notifications::Request request;
    request.identifier = makeIdentifier();
    request.body = message;
    request.sound = "default";
    request.trigger = trigger;
    // The callback captures only the failure pointer. The identifier is returned whatever the
    // center reports, so a caller that must know about failure has to pass `failure` and check it.
    center().add(request, [failure](std::optional<core::Error> error) {
        if (!error) return;
        reportError(*error, __LINE__);
        // Written only on error, so on success the caller's optional keeps its previous value.
        if (failure) *failure = std::move(error);
    });
    return request.identifier;
}

std::string Notifications::scheduleReminder(const std::string& message, core::Date date, bool repeats,
                                            std::optional<core::Error>* failure) {
    const auto parts = appCalendar().components(date);
    notifications::CalendarTrigger trigger;
    // A repeating trigger keeps only the weekday, so it fires every week; a one-off trigger keeps
    // year, month and day, so it fires once. E.g. a Tuesday 7:30 date, repeating, gives weekday 3,
    // hour 7, minute 30.
    if (repeats) {
        trigger.weekday = parts.weekday;
    } else {
        trigger.year = parts.year;
        trigger.month = parts.month;
        trigger.day = parts.day;
    }
    trigger.hour = parts.hour;
    trigger.minute = parts.minute;
    trigger.repeats = repeats;
    return add(trigger, message, failure);
}

std::vector<std::string> Notifications::scheduleWeeklyReminders(ReminderDays days, const std::string& message,
                                                                core::Date date, std::optional<core::Error>* failure) {
    std::vector<std::string> identifiers;
    // Only the hour and minute of `date` are used; each request's day comes from the set.
    const auto parts = appCalendar().components(date);
    // Looping over `allDays` yields identifiers in Sunday-first order and never schedules bits
    // outside the seven days.
    for (const auto day : ReminderDays::allDays) {
        if (!days.contains(day)) continue;
        notifications::CalendarTrigger trigger;
        // Each `allDays` member is a single bit, so `weekdayNumber` always has a value here:
        // monday (4) gives 2.
        trigger.weekday = day.weekdayNumber();
        trigger.hour = parts.hour;
        trigger.minute = parts.minute;
        trigger.repeats = true;
        std::optional<core::Error> error;
        const auto identifier = add(trigger, message, &error);
        // `identifiers` holds only the days added before this one, so the rollback touches exactly
        // those and not the failing request.
        if (error) {
            // No reminder keeps only some of its days: the ones written already go again.
            (void)removePendingRequests(identifiers);
            if (failure) *failure = std::move(error);
            return {};
        }
        identifiers.push_back(identifier);
    }
    return identifiers;
}

std::optional<core::Error> Notifications::removePendingRequests(const std::vector<std::string>& identifiers) {
    auto removed = center().removePendingRequests(identifiers);
    // Logs and passes the error out; an empty optional means the removal succeeded.
    if (!removed) reportError(removed.error(), __LINE__);
    return removed.failure();
}

core::Result<std::vector<notifications::Request>> Notifications::takePendingRequests(
    const std::vector<std::string>& identifiers) {
    auto taken = center().takePendingRequests(identifiers);
    if (!taken) reportError(taken.error(), __LINE__);
    // The result is returned unchanged so the caller can keep the taken requests for
    // `restorePendingRequests`.
    return taken;
}

std::optional<core::Error> Notifications::restorePendingRequests(const std::vector<notifications::Request>& requests) {
    auto restored = center().restorePendingRequests(requests);
    if (!restored) reportError(restored.error(), __LINE__);
    return restored.failure();
}

}  // namespace reminders
