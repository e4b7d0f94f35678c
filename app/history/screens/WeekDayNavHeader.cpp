/*
 * Builds the header above the month grid as one vertical layout. The top row holds the bold
 * month-and-year label, stretched, and a flat right-aligned data-option button. Below it are seven
 * equally stretched weekday labels and a one-pixel separator. Sizes depend on the idiom: 20 and 12
 * px on phones, 25 and 15 otherwise. The constructor fills the letters through
 * updateWeekdayLetters, which can be called again to rewrite them from the app calendar.
 */
#include "history/screens/WeekDayNavHeader.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "history/CalendarModel.h"
#include "support/DateHelpers.h"
#include "ui/Device.h"
#include "ui/Resources.h"

namespace history {
namespace {

// Sets both WindowText and ButtonText, so one helper colours label text and push-button text
// alike.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

}  // namespace

WeekDayNavHeader::WeekDayNavHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(identifier());
    const bool phone = ui::Device::idiom() == ui::Idiom::phone;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 0);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    monthYearLabel = new QLabel(this);
    monthYearLabel->setObjectName(QStringLiteral("monthYearLabel"));
    monthYearLabel->setFont(ui::fontOrBoldSystem(QStringLiteral("MONTSERRAT-BOLD"), phone ? 20 : 25));
    setTextColour(monthYearLabel, Qt::white);
    dataOptionButton = new QPushButton(this);
    dataOptionButton->setObjectName(QStringLiteral("dataOptionButton"));
    dataOptionButton->setFlat(true);
    dataOptionButton->setCursor(Qt::PointingHandCursor);
    top->addWidget(monthYearLabel, 1);
    top->addWidget(dataOptionButton, 0, Qt::AlignRight);
    column->addLayout(top);

    auto* letters = new QHBoxLayout;
    letters->setSpacing(0);
    // value_or yields a default QFont when the named font is absent; the size is forced only when
    // the resulting font reports no family.
    QFont letterFont = ui::font(QStringLiteral("Montserrat-SemiBold"), phone ? 12 : 15).value_or(QFont());
    if (letterFont.family().isEmpty()) letterFont.setPixelSize(phone ? 12 : 15);
    // Exactly seven labels, named weekDayLabel0 to weekDayLabel6, each with stretch 1 so the
    // columns share the width equally.
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("weekDayLabel%1").arg(i));
        label->setAlignment(Qt::AlignCenter);
        label->setFont(letterFont);
        setTextColour(label, QColor(200, 200, 204));
        letters->addWidget(label, 1);
        weekDayLabels.push_back(label);
    }
    column->addLayout(letters);

    lineView = new QWidget(this);
    lineView->setObjectName(QStringLiteral("lineView"));
    lineView->setFixedHeight(1);
    // Auto-fill makes the palette's Window colour paint the one-pixel line, since the widget has
    // no content of its own.
    lineView->setAutoFillBackground(true);
    QPalette line = lineView->palette();
    line.setColor(QPalette::Window, QColor(114, 113, 118));
    lineView->setPalette(line);
    column->addWidget(lineView);

    // Runs after all seven labels exist, so the loop below finds them.
    updateWeekdayLetters();
}

void WeekDayNavHeader::updateWeekdayLetters() {
    const std::vector<std::string> symbols = weekdayLetters(appCalendar());
    // Bounded by both sizes: if the calendar gives fewer than seven letters the remaining labels
    // keep their old text, and extra letters are dropped.
    for (std::size_t i = 0; i < weekDayLabels.size() && i < symbols.size(); ++i) {
        weekDayLabels[i]->setText(QString::fromStdString(symbols[i]));
    }
}

}  // namespace history
