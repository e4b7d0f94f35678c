#pragma once

#include <QLabel>

#include "calendargrid/GridView.h"
#include "controls/SelfIdentifiable.h"
#include "core/Date.h"

namespace history {

// The header of a month section: the month's abbreviation in upper case, over the weekday column on which the
// month begins.
class CalendarHeaderView : public calendargrid::GridHeader, public shell::SelfIdentifiable<CalendarHeaderView> {
public:
    explicit CalendarHeaderView(QWidget* parent = nullptr);

    QLabel* monthLabel = nullptr;
    // The label centre's offset from the header's centre, as last configured.
    double centerX() const { return centerX_; }

    // Fills and places the label for the month that begins on `start`.
    void configure(core::Date start);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLabel();
    double centerX_ = 0;
};

}  // namespace history
