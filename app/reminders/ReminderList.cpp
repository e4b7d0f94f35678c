#include "reminders/ReminderList.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string_view>

#include "dispatch/Queue.h"
#include "model/UpdatedCoreDataStack.h"
#include "reminders/Notifications.h"
#include "support/BackendHelper.h"
#include "support/DateHelpers.h"

namespace reminders {

namespace {

// Held by every operation from writing requests to saving the reminder, and by the reconciliation, so that it
// never sees a request whose reminder is about to be saved. Taken before the store's queue, never inside it.
std::mutex& operationMutex() {
    static std::mutex mutex;
    return mutex;
}

constexpr std::string_view kRequestPrefix = "reminder-";

// A reminder's attributes as they were before an operation changed them (read and written on the store's
// queue), to put back when the change cannot be saved.
struct StoredReminder {
    bool active = false;
    std::optional<store::Blob> daysData;
    std::optional<core::Date> fireDate;
    std::optional<std::vector<std::string>> identifiers;
    std::optional<std::string> message;

    static StoredReminder of(const Reminder& reminder) {
        return {reminder.active(), reminder.daysData(), reminder.fireDate(), reminder.identifiers(),
                reminder.message()};
    }
    void restore(Reminder& reminder) const {
        reminder.setActive(active);
        reminder.setDaysData(daysData);
        reminder.setFireDate(fireDate);
        reminder.setIdentifiers(identifiers);
        reminder.setMessage(message);
    }
};

}  // namespace

ReminderList::ReminderList(UpdatedCoreDataStack& stack) : stack_(stack) {}

ReminderValue ReminderList::copyOf(const std::shared_ptr<Reminder>& reminder) {
    ReminderValue value;
    value.object = reminder;
    value.active = reminder->active();
    value.fireDate = reminder->fireDate();
    value.days = ReminderDays::fromStored(reminder->daysData());
    value.message = reminder->message();
    value.identifiers = reminder->identifiers().value_or(std::vector<std::string>{});
    return value;
}

std::vector<std::string> ReminderList::schedule(ReminderDays days, const std::string& message, core::Date fireDate,
                                                std::optional<core::Error>* failure) {
    if (!days.isEmpty()) return Notifications::scheduleWeeklyReminders(days, message, fireDate, failure);
    std::optional<core::Error> error;
    auto identifier = Notifications::scheduleReminder(message, fireDate, false, &error);
    if (error) {
        if (failure) *failure = std::move(error);
        return {};
    }
    return {std::move(identifier)};
}

bool ReminderList::saveChanges() {
    store::Context& context = stack_.backgroundContext();
    std::optional<core::Error> failed;
    // Saved here rather than through the stack, whose first failure is announced as a workout not saved.
    context.performAndWait([&] {
        if (!context.hasChanges()) return;
        failed = context.save().failure();
    });
    if (failed) BackendHelper::logError(*failed);
    return !failed;
}

void ReminderList::withdrawUnsaved(const std::vector<std::string>& written) {
    if (written.empty()) return;
    // Nothing stored names these requests: left pending they would fire for a reminder that is not there.
    if (auto error = Notifications::removePendingRequests(written)) BackendHelper::logError(*error);
}

void ReminderList::report(ReminderFailure failure) const {
    if (failureHandler_) failureHandler_(failure);
}

void ReminderList::fetchReminders(std::function<void()> completion) {
    std::weak_ptr<ReminderList> weak = weak_from_this();
    auto context = stack_.sharedBackgroundContext();
    context->perform([weak, context, completion = std::move(completion)] {
        if (weak.expired()) return;
        std::optional<std::vector<ReminderValue>> values;
        if (auto fetched = context->fetch(Reminder::fetchRequest())) {
            values.emplace();
            for (const auto& reminder : *fetched) values->push_back(copyOf(reminder));
        }
        dispatch::Queue::main()->async(weak, [weak, values = std::move(values), completion] {
            const auto list = weak.lock();
            if (!list) return;
            if (values) list->reminders_ = *values;
            if (completion) completion();
        });
    });
}

void ReminderList::deactivatePastReminders() {
    const core::Date now = core::Date::now();
    std::vector<std::size_t> past;
    std::vector<std::shared_ptr<Reminder>> objects;
    for (std::size_t row = 0; row < reminders_.size(); ++row) {
        const auto& value = reminders_[row];
        if (!value.isOneOff() || !value.active || !value.fireDate || *value.fireDate > now) continue;
        past.push_back(row);
        objects.push_back(value.object);
    }
    if (past.empty()) return;
    stack_.backgroundContext().performAndWait([&] {
        for (const auto& reminder : objects) reminder->setActive(false);
    });
    // Only logged: the sweep is no action of the person's.
    (void)saveChanges();
    for (const auto row : past) reminders_[row].active = false;
}

void ReminderList::createReminder(core::Date date, ReminderDays days, const std::string& message) {
    const std::lock_guard lock(operationMutex());
    const core::Date fireDate = days.isEmpty() ? nextFireDate(date) : date;
    std::optional<core::Error> notScheduled;
    const auto identifiers = schedule(days, message, fireDate, &notScheduled);
    std::shared_ptr<Reminder> reminder;
    stack_.backgroundContext().performAndWait([&] {
        reminder = Reminder::insert(stack_.backgroundContext());
        reminder->setActive(!notScheduled);
        reminder->setDaysData(days.archivedData());
        reminder->setIdentifiers(identifiers);
        reminder->setMessage(message);
        reminder->setFireDate(fireDate);
    });
    if (!saveChanges()) {
        // The list shows what is stored: the reminder that could not be saved goes, with its requests.
        withdrawUnsaved(identifiers);
        stack_.backgroundContext().performAndWait([&] { stack_.backgroundContext().deleteObject(reminder); });
        report(ReminderFailure::notSaved);
    } else if (notScheduled) {
        report(ReminderFailure::notScheduled);
    }
    fetchReminders();
}

void ReminderList::updateReminder(std::size_t row, core::Date date, ReminderDays days, const std::string& message) {
    if (row >= reminders_.size()) return;
    const std::lock_guard lock(operationMutex());
    ReminderValue value = reminders_[row];
    const auto object = value.object;
    // The requests it replaces go first (when they cannot, nothing changes), kept to be put back as they were
    // should the change not be saved.
    auto taken = Notifications::takePendingRequests(value.identifiers);
    if (!taken) {
        report(ReminderFailure::notChanged);
        return;
    }
    core::Date fireDate = date;
    std::vector<std::string> identifiers;
    std::optional<core::Error> notScheduled;
    if (value.active) {
        if (days.isEmpty()) fireDate = nextFireDate(date);
        identifiers = schedule(days, message, fireDate, &notScheduled);
    }
    const bool active = value.active && !notScheduled;
    StoredReminder before;
    stack_.backgroundContext().performAndWait([&] {
        before = StoredReminder::of(*value.object);
        value.object->setActive(active);
        value.object->setDaysData(days.archivedData());
        value.object->setIdentifiers(identifiers);
        value.object->setMessage(message);
        value.object->setFireDate(fireDate);
    });
    if (!saveChanges()) {
        // As it was: the stored reminder, its row and the requests it had.
        withdrawUnsaved(identifiers);
        stack_.backgroundContext().performAndWait([&] { before.restore(*object); });
        (void)Notifications::restorePendingRequests(*taken);
        report(ReminderFailure::notSaved);
        fetchReminders();
        return;
    }
    value.active = active;
    value.days = days;
    value.identifiers = identifiers;
    value.message = message;
    value.fireDate = fireDate;
    reminders_[row] = std::move(value);
    if (notScheduled) {
        report(ReminderFailure::notScheduled);
    }
    fetchReminders();
}

bool ReminderList::toggle(std::size_t row, bool isOn) {
    if (row >= reminders_.size()) return false;
    const std::lock_guard lock(operationMutex());
    ReminderValue& value = reminders_[row];
    const auto object = value.object;
    if (isOn) {
        core::Date fireDate = value.fireDate.value_or(core::Date::now());
        if (value.isOneOff()) fireDate = nextFireDate(fireDate);
        std::optional<core::Error> notScheduled;
        auto identifiers = schedule(value.days, value.message.value_or(""), fireDate, &notScheduled);
        if (notScheduled) {
            // Nothing will fire, so the switch goes back off.
            report(ReminderFailure::notScheduled);
            return true;
        }
        StoredReminder before;
        stack_.backgroundContext().performAndWait([&] {
            before = StoredReminder::of(*object);
            object->setActive(true);
            object->setIdentifiers(identifiers);
            if (value.isOneOff()) object->setFireDate(fireDate);
        });
        if (!saveChanges()) {
            // The switch goes back off, as stored, and the requests written for it go.
            withdrawUnsaved(identifiers);
            stack_.backgroundContext().performAndWait([&] { before.restore(*object); });
            report(ReminderFailure::notSaved);
            return true;
        }
        value.active = true;
        value.identifiers = std::move(identifiers);
        if (value.isOneOff()) value.fireDate = fireDate;
        return true;
    }
    auto taken = Notifications::takePendingRequests(value.identifiers);
    if (!taken) {
        // The requests still fire, so the switch stays on.
        report(ReminderFailure::notChanged);
        return true;
    }
    StoredReminder before;
    stack_.backgroundContext().performAndWait([&] {
        before = StoredReminder::of(*object);
        object->setActive(false);
    });
    if (!saveChanges()) {
        // Still on, as stored, with the requests it had: the switch goes back on.
        stack_.backgroundContext().performAndWait([&] { before.restore(*object); });
        (void)Notifications::restorePendingRequests(*taken);
        report(ReminderFailure::notSaved);
        return true;
    }
    value.active = false;
    return true;
}

void ReminderList::deleteReminder(std::size_t row) {
    if (row >= reminders_.size()) return;
    const std::lock_guard lock(operationMutex());
    const auto object = reminders_[row].object;
    auto taken = Notifications::takePendingRequests(reminders_[row].identifiers);
    if (!taken) {
        report(ReminderFailure::notChanged);
        return;
    }
    store::Context& context = stack_.backgroundContext();
    StoredReminder before;
    context.performAndWait([&] {
        before = StoredReminder::of(*object);
        context.deleteObject(object);
    });
    if (!saveChanges()) {
        // The store still holds it; the context gets an equal reminder in place of the deleted one, so that the
        // next save (of anything) writes the same reminder back rather than the delete alone. Its requests come
        // back as they were.
        std::shared_ptr<Reminder> again;
        context.performAndWait([&] {
            again = Reminder::insert(context);
            before.restore(*again);
        });
        (void)Notifications::restorePendingRequests(*taken);
        reminders_[row].object = again;
        report(ReminderFailure::notSaved);
        return;
    }
    reminders_.erase(reminders_.begin() + static_cast<std::ptrdiff_t>(row));
}

void ReminderList::reconcile(UpdatedCoreDataStack& stack, std::function<void()> completion) {
    auto context = stack.sharedBackgroundContext();
    dispatch::Queue::global()->async([context, completion = std::move(completion)] {
        {
            const std::lock_guard lock(operationMutex());
            context->performAndWait([&] { reconcileNow(*context); });
        }
        if (completion) completion();
    });
}

void ReminderList::reconcileNow(store::Context& context) {
    auto pending = Notifications::center().file().read();
    if (!pending) {
        // What is pending is unknown: changing anything could only make it worse.
        BackendHelper::logError(pending.error());
        return;
    }
    auto fetched = context.fetch(Reminder::fetchRequest());
    if (!fetched) {
        BackendHelper::logError(fetched.error());
        return;
    }
    std::set<std::string> pendingIdentifiers;
    for (const auto& request : *pending) pendingIdentifiers.insert(request.identifier);
    const core::Date now = core::Date::now();
    std::set<std::string> kept;
    for (const auto& reminder : *fetched) {
        if (!reminder->active()) continue;
        const auto identifiers = reminder->identifiers().value_or(std::vector<std::string>{});
        const bool allPending = !identifiers.empty() &&
                                std::all_of(identifiers.begin(), identifiers.end(),
                                            [&](const std::string& id) { return pendingIdentifiers.count(id) > 0; });
        if (allPending) {
            kept.insert(identifiers.begin(), identifiers.end());
            continue;
        }
        const auto days = ReminderDays::fromStored(reminder->daysData());
        const auto fireDate = reminder->fireDate();
        // A one-off request goes once it has fired; the sweep switches its reminder off.
        if (days.isEmpty() && (!fireDate || *fireDate <= now)) continue;
        std::optional<core::Error> notScheduled;
        auto added = schedule(days, reminder->message().value_or(""), fireDate.value_or(now), &notScheduled);
        if (notScheduled) {
            reminder->setActive(false);
            continue;
        }
        kept.insert(added.begin(), added.end());
        reminder->setIdentifiers(std::move(added));
    }
    std::vector<std::string> orphans;
    for (const auto& request : *pending) {
        if (request.identifier.starts_with(kRequestPrefix) && kept.count(request.identifier) == 0) {
            orphans.push_back(request.identifier);
        }
    }
    (void)Notifications::removePendingRequests(orphans);
    if (context.hasChanges()) {
        if (auto saved = context.save(); !saved) BackendHelper::logError(saved.error());
    }
    // The agent ends where it finds no session bus: while requests wait, each launch starts it again (it exits at
    // once when one runs), so the app run where there is a bus has it deliver them.
    if (!Notifications::center().pendingRequests().empty()) Notifications::center().startAgent();
}

core::Date ReminderList::nextFireDate(core::Date date) {
    const core::Date now = core::Date::now();
    if (!(date < now)) return date;
    const auto& calendar = appCalendar();
    const auto time = calendar.components(date);
    const core::Date today = calendar.startOfDay(now);
    for (int offset = 0; offset <= 2; ++offset) {
        const auto day = calendar.dateByAdding({.day = offset}, today);
        if (!day) break;
        const auto parts = calendar.components(*day);
        const auto candidate = calendar.date(
            {.year = parts.year, .month = parts.month, .day = parts.day, .hour = time.hour, .minute = time.minute});
        if (candidate && *candidate > now) return *candidate;
    }
    return date;
}

std::string ReminderList::timeText(core::Date date) { return appFormatter().string(date, "h:mm"); }

std::string ReminderList::amPmText(core::Date date) { return appFormatter().string(date, "a"); }

std::string ReminderList::detailText(const ReminderValue& value) {
    if (!value.days.isEmpty()) return value.days.displayText();
    if (value.fireDate) return appFormatter().string(*value.fireDate, "EEEE, MMM dd, yyyy");
    return {};
}

}  // namespace reminders
