#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Calendar.h"
#include "Date.h"
#include "Locale.h"
#include "TimeZone.h"

namespace core {

// Dates as text with an ICU pattern ("MMMM dd, yyyy", "EEEE, MMM dd, yyyy", "h:mm a",
// "yyyy-MM-dd'T'HH:mm:ss.SSSXXXXX"), in a locale, time zone and calendar (by default the user's, following
// later changes). Parsing is strict: the whole text must match the pattern and name a real date; fractional
// seconds are cut, not rounded, to what the pattern shows.
//
// Every operation is safe from any thread. A shared formatter that callers use with different patterns should
// be used through `string(date, pattern)`, which formats in one step and leaves the formatter's own pattern as
// it is.
class DateFormatter {
public:
    DateFormatter();
    explicit DateFormatter(std::string pattern);
    ~DateFormatter();
    DateFormatter(const DateFormatter& other);
    DateFormatter& operator=(const DateFormatter& other);

    std::string dateFormat() const;
    void setDateFormat(std::string pattern);
    Locale locale() const;
    void setLocale(Locale locale);
    TimeZone timeZone() const;
    void setTimeZone(TimeZone timeZone);
    // The calendar's kind and week rules (its own locale and time zone are not used: the formatter's are).
    Calendar calendar() const;
    void setCalendar(Calendar calendar);

    std::string string(Date date) const;
    std::string string(Date date, const std::string& pattern) const;
    // The date the whole text names; none when it does not match the pattern or names no real date.
    std::optional<Date> date(const std::string& text) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace core
