/*
 * Reads and writes a reminder's five stored attributes by the index constants of Reminder.
 */
#include "Reminder.h"

// An unset flag reads as inactive. The other getters return absent when their value is unset.
bool Reminder::active() const { return value(kActive).boolean().value_or(false); }
void Reminder::setActive(bool active) { setValue(kActive, active); }
std::optional<store::Blob> Reminder::daysData() const { return value(kDaysData).binary(); }
// Each setter takes its optional by value and moves it into the store call, so an absent value is
// passed on as absent.
void Reminder::setDaysData(std::optional<store::Blob> data) { setValue(kDaysData, std::move(data)); }
std::optional<core::Date> Reminder::fireDate() const { return value(kFireDate).date(); }
void Reminder::setFireDate(std::optional<core::Date> date) { setValue(kFireDate, date); }
std::optional<std::vector<std::string>> Reminder::identifiers() const { return value(kIdentifiers).textList(); }
void Reminder::setIdentifiers(std::optional<std::vector<std::string>> identifiers) {
    setValue(kIdentifiers, std::move(identifiers));
}
std::optional<std::string> Reminder::message() const { return value(kMessage).text(); }
void Reminder::setMessage(std::optional<std::string> message) { setValue(kMessage, std::move(message)); }
