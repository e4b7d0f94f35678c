#pragma once

#include <QLabel>
#include <QPushButton>
#include <vector>

#include "controls/SelfIdentifiable.h"

namespace history {

// The strip fixed above the month grid: the month and year in view, the button that chooses what each day
// counts, a row of weekday letters starting on the calendar's first weekday, and a separator line.
class WeekDayNavHeader : public QWidget, public shell::SelfIdentifiable<WeekDayNavHeader> {
public:
    explicit WeekDayNavHeader(QWidget* parent = nullptr);

    QLabel* monthYearLabel = nullptr;
    QPushButton* dataOptionButton = nullptr;
    QWidget* lineView = nullptr;
    // In screen order.
    std::vector<QLabel*> weekDayLabels;

    // Writes the weekday letters of the app calendar (its first weekday first).
    void updateWeekdayLetters();
};

}  // namespace history
