/*
 * Keeps the style, the locale and per-locale ICU formatters in a heap State behind one mutex.
 * Every getter, setter and format call takes that mutex, so const formatting can still fill the
 * caches. Formatting reads the locale's identifier and then uses either an ordinal rule-based
 * formatter or a number formatter keyed by locale and grouping, building and caching one on first
 * use. Copies take only the style and the locale, never the caches.
 */
#include "NumberFormatter.h"

#include <unicode/numberformatter.h>
#include <unicode/rbnf.h>

#include <map>
#include <mutex>

#include "IcuSupport.h"

namespace core {

struct NumberFormatter::State {
    mutable std::mutex mutex;
    Style style = Style::none;
    Locale locale;
    // ICU formatters by locale (the mutex held).
    mutable std::map<std::string, std::unique_ptr<icu::RuleBasedNumberFormat>> ordinals;
    // Keyed by identifier plus "|grouped" or "|plain", so one locale in decimal and in none style
    // takes two entries.
    mutable std::map<std::string, icu::number::LocalizedNumberFormatter> plain;

    std::optional<std::string> format(std::int64_t number, Style usedStyle) const {
        const std::string identifier = locale.identifier();
        const icu::Locale icuLocale = icu_support::icuLocale(identifier);
        UErrorCode status = U_ZERO_ERROR;
        if (usedStyle == Style::ordinal) {
            auto found = ordinals.find(identifier);
            if (found == ordinals.end()) {
                // Bounded at eight: on a ninth distinct locale the whole map is emptied rather
                // than one entry evicted.
                if (ordinals.size() >= 8) {
                    ordinals.clear();
                }
                auto made = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_ORDINAL, icuLocale, status);
                // A failed build is not cached, so the next call for this locale tries again.
                if (U_FAILURE(status)) {
                    return std::nullopt;
                }
                found = ordinals.emplace(identifier, std::move(made)).first;
            }
            icu::UnicodeString text;
            found->second->format(static_cast<int64_t>(number), text);
            // Empty output becomes none; otherwise the text is converted to UTF-8.
            return text.isEmpty() ? std::nullopt : std::optional(icu_support::toUtf8(text));
        }
        // Only decimal and none reach here; for de_DE in decimal style the key is "de_DE|grouped",
        // and in none style it is "de_DE|plain".
        const std::string key = identifier + (usedStyle == Style::decimal ? "|grouped" : "|plain");
        auto found = plain.find(key);
        if (found == plain.end()) {
            if (plain.size() >= 8) {
                plain.clear();
            }
            // Decimal uses the locale's own grouping (1234567 gives "1.234.567" in de_DE); none
            // turns grouping off, giving "1234567".
            const UNumberGroupingStrategy grouping =
                usedStyle == Style::decimal ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF;
            found = plain.emplace(key, icu::number::NumberFormatter::withLocale(icuLocale).grouping(grouping)).first;
        }
        const icu::UnicodeString text = found->second.formatInt(number, status).toString(status);
        // A failed status and empty text both yield none.
        if (U_FAILURE(status) || text.isEmpty()) {
            return std::nullopt;
        }
        return icu_support::toUtf8(text);
    }
};

NumberFormatter::NumberFormatter(Style style, Locale locale) : state_(std::make_unique<State>()) {
    state_->style = style;
    state_->locale = std::move(locale);
}

NumberFormatter::~NumberFormatter() = default;

// Delegates to the main constructor with the other's style and locale, each read under the other's
// lock; the new State starts with empty caches.
NumberFormatter::NumberFormatter(const NumberFormatter& other) : NumberFormatter(other.numberStyle(), other.locale()) {}

NumberFormatter& NumberFormatter::operator=(const NumberFormatter& other) {
    if (this != &other) {
        const Style style = other.numberStyle();
        // Both are read before our own lock is taken, so the two mutexes are never held together;
        // our caches stay, since they are keyed by locale.
        Locale locale = other.locale();
        std::lock_guard lock(state_->mutex);
        state_->style = style;
        state_->locale = std::move(locale);
    }
    return *this;
}

NumberFormatter::Style NumberFormatter::numberStyle() const {
    std::lock_guard lock(state_->mutex);
    return state_->style;
}

void NumberFormatter::setNumberStyle(Style style) {
    std::lock_guard lock(state_->mutex);
    state_->style = style;
}

Locale NumberFormatter::locale() const {
    std::lock_guard lock(state_->mutex);
    return state_->locale;
}

void NumberFormatter::setLocale(Locale locale) {
    std::lock_guard lock(state_->mutex);
    state_->locale = std::move(locale);
}

std::optional<std::string> NumberFormatter::string(std::int64_t number) const {
    std::lock_guard lock(state_->mutex);
    // The whole format runs under the mutex, so concurrent calls on one formatter run one at a
    // time and see one style and locale.
    return state_->format(number, state_->style);
}

std::optional<std::string> NumberFormatter::string(std::int64_t number, Style style) const {
    // The given style is used for this call only and is not stored.
    std::lock_guard lock(state_->mutex);
    return state_->format(number, style);
}

}  // namespace core
