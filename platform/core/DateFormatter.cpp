/*
 * Formats and parses dates through ICU SimpleDateFormat objects made on demand from the
 * formatter's pattern, locale, time zone and calendar. All settings and a small cache of ICU
 * formatters sit in one State behind a mutex, and each public call holds that mutex through its
 * ICU work, so a cached formatter is used by one caller at a time. Setters leave the cache alone:
 * each lookup builds its key from the settings in force, so new settings find or make another
 * entry.
 */
#include "DateFormatter.h"

#include <unicode/smpdtfmt.h>

#include <map>
#include <mutex>

#include "IcuSupport.h"

namespace core {

struct DateFormatter::State {
    mutable std::mutex mutex;
    std::string pattern;
    Locale locale;
    TimeZone timeZone;
    Calendar calendar;
    // ICU formatters of recent uses, by pattern and settings.
    mutable std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formats;

    // The ICU formatter for the pattern and the settings in force now (the mutex held); null when ICU
    // cannot make one.
    icu::SimpleDateFormat* formatFor(const std::string& usedPattern) const {
        icu_support::CalendarSettings settings = icu_support::settingsOf(calendar);
        settings.locale = locale.identifier();
        settings.timeZone = timeZone.identifier();
        // The key joins the pattern and the settings' own key, and the locale is resolved at each
        // call, so an autoupdating locale that changes gets a new formatter.
        const std::string key = usedPattern + '\x1f' + settings.key();
        if (auto found = formats.find(key); found != formats.end()) {
            return found->second.get();
        }
        // The cache is capped by emptying it whole once it holds 8 entries; callers use a returned
        // pointer only while holding the mutex, so no earlier pointer is in use when the cache is
        // emptied.
        if (formats.size() >= 8) {
            formats.clear();
        }
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(icu_support::toUnicode(usedPattern),
                                                            icu_support::icuLocale(settings.locale), status);
        // Nothing is cached on failure, so the next call tries again.
        if (U_FAILURE(status)) {
            return nullptr;
        }
        // The formatter takes ownership of the calendar, hence the release.
        made->adoptCalendar(icu_support::makeCalendar(settings).release());
        // Non-lenient parsing refuses fields out of range, such as February 30.
        made->setLenient(false);
        return formats.emplace(key, std::move(made)).first->second.get();
    }
};

DateFormatter::DateFormatter() : state_(std::make_unique<State>()) {}

DateFormatter::DateFormatter(std::string pattern) : DateFormatter() { state_->pattern = std::move(pattern); }

DateFormatter::~DateFormatter() = default;

// Delegating to the default constructor gives the copy its own State and mutex before assignment
// copies the settings.
DateFormatter::DateFormatter(const DateFormatter& other) : DateFormatter() { *this = other; }

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
    if (this == &other) {
        return *this;
    }
    // scoped_lock takes both mutexes without deadlock when two formatters are assigned to each
    // other at once; the ICU formatters are not copied, this one's cache is emptied and refills on
    // use.
    std::scoped_lock lock(state_->mutex, other.state_->mutex);
    state_->pattern = other.state_->pattern;
    state_->locale = other.state_->locale;
    state_->timeZone = other.state_->timeZone;
    state_->calendar = other.state_->calendar;
    state_->formats.clear();
    return *this;
}

std::string DateFormatter::dateFormat() const {
    std::lock_guard lock(state_->mutex);
    return state_->pattern;
}

void DateFormatter::setDateFormat(std::string pattern) {
    std::lock_guard lock(state_->mutex);
    state_->pattern = std::move(pattern);
}

Locale DateFormatter::locale() const {
    std::lock_guard lock(state_->mutex);
    return state_->locale;
}

void DateFormatter::setLocale(Locale locale) {
    std::lock_guard lock(state_->mutex);
    state_->locale = std::move(locale);
}

TimeZone DateFormatter::timeZone() const {
    std::lock_guard lock(state_->mutex);
    return state_->timeZone;
}

void DateFormatter::setTimeZone(TimeZone timeZone) {
    std::lock_guard lock(state_->mutex);
    state_->timeZone = std::move(timeZone);
}

Calendar DateFormatter::calendar() const {
    std::lock_guard lock(state_->mutex);
    return state_->calendar;
}

void DateFormatter::setCalendar(Calendar calendar) {
    std::lock_guard lock(state_->mutex);
    state_->calendar = std::move(calendar);
}

std::string DateFormatter::string(Date date) const {
    std::lock_guard lock(state_->mutex);
    const std::string pattern = state_->pattern;
    icu::SimpleDateFormat* format = state_->formatFor(pattern);
    if (format == nullptr) {
        // An empty string, not none, stands for a pattern ICU cannot use.
        return {};
    }
    icu::UnicodeString text;
    format->format(icu_support::toUDate(date), text);
    return icu_support::toUtf8(text);
}

std::string DateFormatter::string(Date date, const std::string& pattern) const {
    std::lock_guard lock(state_->mutex);
    icu::SimpleDateFormat* format = state_->formatFor(pattern);
    if (format == nullptr) {
        return {};
    }
    icu::UnicodeString text;
    format->format(icu_support::toUDate(date), text);
    return icu_support::toUtf8(text);
}

namespace {

// No field of a date text has more digits than this. ICU's parser fails hard (a division by zero) on a fraction
// of second with some fifty digits, so such a text is refused before it gets there.
constexpr std::size_t maxDigitsInARow = 18;

bool hasOverlongNumber(const std::string& text) {
    std::size_t run = 0;
    for (const char c : text) {
        // run counts consecutive digits: "2024-01-05" peaks at 4, while 19 digits in a row exceed
        // the limit.
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > maxDigitsInARow) return true;
    }
    return false;
}

}  // namespace

std::optional<Date> DateFormatter::date(const std::string& text) const {
    std::lock_guard lock(state_->mutex);
    const std::string pattern = state_->pattern;
    icu::SimpleDateFormat* format = state_->formatFor(pattern);
    if (format == nullptr || text.empty() || hasOverlongNumber(text)) {
        return std::nullopt;
    }
    const icu::UnicodeString input = icu_support::toUnicode(text);
    icu::ParsePosition position(0);
    const UDate millis = format->parse(input, position);
    // The parse must reach the text's end: with yyyy-MM-dd, "2024-01-05x" stops before the x and
    // gives none.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    return icu_support::fromUDate(millis);
}

}  // namespace core
