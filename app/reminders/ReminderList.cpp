#include "reminders/ReminderList.h"

#include "dispatch/Queue.h"
#include "model/UpdatedCoreDataStack.h"
#include "reminders/Notifications.h"
#include "support/DateHelpers.h"

namespace reminders {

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

void ReminderList::refreshRow(std::size_t row) {
    if (row >= reminders_.size()) return;
    const auto object = reminders_[row].object;
    ReminderValue fresh;
    stack_.backgroundContext().performAndWait([&] { fresh = copyOf(object); });
    reminders_[row] = std::move(fresh);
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
    std::vector<std::shared_ptr<Reminder>> objects;
    for (const auto& value : reminders_) objects.push_back(value.object);
    stack_.backgroundContext().performAndWait([&] {
        for (const auto& reminder : objects) {
            if (!ReminderDays::fromStored(reminder->daysData()).isEmpty()) continue;
            const auto fireDate = reminder->fireDate();
            if (fireDate && *fireDate <= now) reminder->setActive(false);
        }
    });
    stack_.save();
    for (std::size_t row = 0; row < reminders_.size(); ++row) refreshRow(row);
}

void ReminderList::createReminder(core::Date date, ReminderDays days, const std::string& message) {
    core::Date fireDate = date;
    std::vector<std::string> identifiers;
    if (days.isEmpty()) {
        fireDate = nextFireDate(date);
        identifiers = {Notifications::scheduleReminder(message, fireDate, false)};
    } else {
        identifiers = Notifications::scheduleWeeklyReminders(days, message, date);
    }
    stack_.backgroundContext().performAndWait([&] {
        auto reminder = Reminder::insert(stack_.backgroundContext());
        reminder->setActive(true);
        reminder->setDaysData(days.archivedData());
        reminder->setIdentifiers(identifiers);
        reminder->setMessage(message);
        reminder->setFireDate(fireDate);
    });
    stack_.save();
    fetchReminders();
}

void ReminderList::updateReminder(std::size_t row, core::Date date, ReminderDays days, const std::string& message) {
    if (row >= reminders_.size()) return;
    const auto& value = reminders_[row];
    Notifications::removePendingRequests(value.identifiers);
    core::Date fireDate = date;
    std::vector<std::string> identifiers;
    if (value.active) {
        if (!days.isEmpty()) {
            identifiers = Notifications::scheduleWeeklyReminders(days, message, date);
        } else {
            fireDate = nextFireDate(date);
            identifiers = {Notifications::scheduleReminder(message, fireDate, false)};
        }
    }
    const auto object = value.object;
    stack_.backgroundContext().performAndWait([&] {
        object->setDaysData(days.archivedData());
        object->setIdentifiers(identifiers);
        object->setMessage(message);
        object->setFireDate(fireDate);
    });
    stack_.save();
    refreshRow(row);
    fetchReminders();
}

bool ReminderList::toggle(std::size_t row, bool isOn) {
    if (row >= reminders_.size()) return false;
    const auto object = reminders_[row].object;
    stack_.backgroundContext().performAndWait([&] {
        object->setActive(isOn);
        const auto days = ReminderDays::fromStored(object->daysData());
        const std::string message = object->message().value_or("");
        if (isOn && !days.isEmpty()) {
            object->setIdentifiers(
                Notifications::scheduleWeeklyReminders(days, message, object->fireDate().value_or(core::Date::now())));
        } else if (isOn) {
            const auto fireDate = nextFireDate(object->fireDate().value_or(core::Date::now()));
            object->setFireDate(fireDate);
            object->setIdentifiers(std::vector<std::string>{Notifications::scheduleReminder(message, fireDate, false)});
        } else {
            Notifications::removePendingRequests(object->identifiers().value_or(std::vector<std::string>{}));
        }
    });
    stack_.save();
    refreshRow(row);
    return true;
}

void ReminderList::deleteReminder(std::size_t row) {
    if (row >= reminders_.size()) return;
    const auto object = reminders_[row].object;
    Notifications::removePendingRequests(reminders_[row].identifiers);
    stack_.backgroundContext().performAndWait([&] { stack_.backgroundContext().deleteObject(object); });
    reminders_.erase(reminders_.begin() + static_cast<std::ptrdiff_t>(row));
    stack_.save();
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
