/*
 * Declares the Reminder entity: accessors over its stored values, read and written by attribute
 * index.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Date.h"
#include "store/Context.h"
#include "store/Object.h"

// One reminder. Touched only on the store context's queue.
class Reminder : public store::Object {
public:
    static constexpr const char* entityName = "Reminder";
    // The order must match Reminder's attributes in PushUpsModel's build, where the debug check
    // covers only that kMessage is last.
    enum Attribute : std::size_t { kActive, kDaysData, kFireDate, kIdentifiers, kMessage };

    static store::TypedFetchRequest<Reminder> fetchRequest() { return {}; }
    // Inserts a new Reminder into the given context.
    static std::shared_ptr<Reminder> insert(store::Context& context) { return context.insert<Reminder>(); }

    bool active() const;
    void setActive(bool active);
    // The archived set of weekdays.
    std::optional<store::Blob> daysData() const;
    void setDaysData(std::optional<store::Blob> data);
    std::optional<core::Date> fireDate() const;
    void setFireDate(std::optional<core::Date> date);
    // The pending notification identifiers.
    std::optional<std::vector<std::string>> identifiers() const;
    void setIdentifiers(std::optional<std::vector<std::string>> identifiers);
    std::optional<std::string> message() const;
    void setMessage(std::optional<std::string> message);
};
