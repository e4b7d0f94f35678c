#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Locale.h"

namespace core {

// Whole numbers as text in a locale (by default the user's, following later changes), over ICU:
// `decimal` with the locale's grouping ("1,234,567"; "1.234.567" in de_DE), `ordinal` in the locale's ordinal
// form ("1st", "22nd"; "22." in de_DE), `none` as plain digits. Every operation is safe from any thread.
class NumberFormatter {
public:
    enum class Style { none, decimal, ordinal };

    explicit NumberFormatter(Style style = Style::none, Locale locale = Locale());
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter& other);
    NumberFormatter& operator=(const NumberFormatter& other);

    Style numberStyle() const;
    void setNumberStyle(Style style);
    Locale locale() const;
    void setLocale(Locale locale);

    // None when ICU gives no text.
    std::optional<std::string> string(std::int64_t number) const;
    // The same in the given style, in one step (the formatter's own style is left as it is).
    std::optional<std::string> string(std::int64_t number, Style style) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace core
