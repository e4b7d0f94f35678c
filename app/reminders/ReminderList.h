#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Date.h"
#include "core/Error.h"
#include "model/Reminder.h"
#include "reminders/ReminderDays.h"

class UpdatedCoreDataStack;
namespace store {
class Context;
}

namespace reminders {

// One reminder as the screens see it: a copy of its attributes, made on the store's queue and handed to the
// main queue. `object` is only a handle: it is read and changed on the store's queue alone.
struct ReminderValue {
    std::shared_ptr<Reminder> object;
    bool active = false;
    std::optional<core::Date> fireDate;
    ReminderDays days;  // the stored days; empty when none are stored or they cannot be read
    std::optional<std::string> message;
    std::vector<std::string> identifiers;

    bool isOneOff() const { return days.isEmpty(); }
};

// What kept an operation from doing all it was asked, for the screen to tell the person.
enum class ReminderFailure {
    notScheduled,  // its requests could not be written: the reminder is (or stays) switched off
    notChanged,    // its requests could not be removed: nothing changed, it still fires
    notSaved,      // the store could not write it
};

// The reminder list's operations: every write of the store and every request added or removed goes through
// here, together, as the screens ask for it. Runs on the main queue; the store work runs in blocks of the
// store's context, the waiting ones started from the main queue.
//
//   create         one-off: one request at the next occurrence of the time; weekly: one per chosen day
//   update         removes the stored requests; an active reminder gets new ones, an inactive one none
//   toggle on      new requests (a one-off reminder's date moves to the next occurrence of its time)
//   toggle off     removes the stored requests, whose identifiers stay stored
//   delete         removes the stored requests and the reminder
//   sweep          one-off reminders whose time has come are switched off; no request is touched
//
// A failure is told to the failure handler (main queue) and leaves the truth: a reminder whose requests cannot
// be written is stored switched off, one whose requests cannot be removed is left as it was, and a change that
// cannot be saved (an edit, a switch on or off, a delete) is undone, its new requests removed and the ones it
// removed put back as they were, so that the stored reminder, its pending requests and the rows are as before. The days
// of a row are read from the store's archive on the store's queue only (when fetching), never on the main queue.
class ReminderList : public std::enable_shared_from_this<ReminderList> {
public:
    explicit ReminderList(UpdatedCoreDataStack& stack);

    // The rows, in the order the store returned them. Main queue only.
    const std::vector<ReminderValue>& reminders() const { return reminders_; }

    // Fetches every reminder on the store's queue; the copies replace the rows on the main queue, then the
    // completion runs (not when the list is gone). A failed fetch leaves the rows as they were.
    void fetchReminders(std::function<void()> completion = {});
    void deactivatePastReminders();

    void createReminder(core::Date date, ReminderDays days, const std::string& message);
    void updateReminder(std::size_t row, core::Date date, ReminderDays days, const std::string& message);
    // False when there is no such row.
    bool toggle(std::size_t row, bool isOn);
    void deleteReminder(std::size_t row);

    void setFailureHandler(std::function<void(ReminderFailure)> handler) { failureHandler_ = std::move(handler); }

    // Makes the pending requests and the stored reminders agree, as after a crash between writing one and
    // saving the other: a request of no reminder that is on goes, a reminder that is on but lacks a request
    // gets its requests again (a one-off reminder whose time has passed is left to the sweep), and a reminder
    // whose requests cannot be written is switched off. Nothing changes when the pending requests cannot be read.
    // Runs on a global queue; the completion, when given, after it.
    static void reconcile(UpdatedCoreDataStack& stack, std::function<void()> completion = {});

    // A time earlier than now becomes the next occurrence of its hour and minute (the same time tomorrow when
    // it has passed today); any other date stays.
    static core::Date nextFireDate(core::Date date);

    // The cell's texts: the time in 12-hour form ("7:05"), the day period ("PM"), and the days or, for a one-off
    // reminder, its full date ("Tuesday, Mar 05, 2024").
    static std::string timeText(core::Date date);
    static std::string amPmText(core::Date date);
    static std::string detailText(const ReminderValue& value);

private:
    static ReminderValue copyOf(const std::shared_ptr<Reminder>& reminder);
    // The requests of a reminder at `fireDate`: one one-off request without days, else one per day; none when
    // they could not be written (`failure` says why).
    static std::vector<std::string> schedule(ReminderDays days, const std::string& message, core::Date fireDate,
                                             std::optional<core::Error>* failure);
    static void reconcileNow(store::Context& context);
    // Writes the context's changes; false (and logged) when they could not be written.
    bool saveChanges();
    // After a failed save: removes the requests the operation wrote.
    static void withdrawUnsaved(const std::vector<std::string>& written);
    void report(ReminderFailure failure) const;

    UpdatedCoreDataStack& stack_;
    std::vector<ReminderValue> reminders_;
    std::function<void(ReminderFailure)> failureHandler_;
};

}  // namespace reminders
