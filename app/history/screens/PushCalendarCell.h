#pragma once

#include <QLabel>
#include <optional>

#include "calendargrid/GridView.h"
#include "controls/SelfIdentifiable.h"
#include "core/Date.h"

namespace shell {
class PushUpButtonView;
}

namespace history {

// The day cell of both calendar grids: the day's number over a small round counter with one count for the day.
// The owner computes the count and calls `configure`; the cell never reads the store. Its count label is named
// "dayCount-YYYY-MM-DD" for the day it shows, so scripts can read a day's count.
class PushCalendarCell : public calendargrid::GridCell, public shell::SelfIdentifiable<PushCalendarCell> {
public:
    explicit PushCalendarCell(QWidget* parent = nullptr);

    QLabel* dayLabel = nullptr;
    shell::PushUpButtonView* pushUpButtonView = nullptr;
    // The day the cell shows now; owners compare it with a cell state before applying a late value.
    std::optional<core::Date> date;

    // Shows `count` for the state's day; `monthStyle` from the month grid, off from the week strip.
    void configure(const calendargrid::CellState& state, int count, bool monthStyle);
    // No number while the day's value loads.
    void showLoading(core::Date day);
    // Everything but the counter's own layers, as the cell dims it (tests).
    double contentAlpha() const { return alpha_; }
    void prepareForReuse() override;
    // The strip lays the number tight above the counter.
    void setCompact(bool compact);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setContentAlpha(double alpha);
    void layoutContent();

    QWidget* content_ = nullptr;
    double alpha_ = 1.0;
    bool compact_ = false;
};

}  // namespace history
