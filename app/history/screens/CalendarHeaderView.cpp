#include "history/screens/CalendarHeaderView.h"

#include <QGuiApplication>
#include <QScreen>

#include "history/CalendarModel.h"
#include "support/DateHelpers.h"
#include "ui/Resources.h"

namespace history {

CalendarHeaderView::CalendarHeaderView(QWidget* parent) : calendargrid::GridHeader(parent) {
    setObjectName(identifier());
    monthLabel = new QLabel(this);
    monthLabel->setObjectName(QStringLiteral("monthLabel"));
    monthLabel->setAlignment(Qt::AlignCenter);
    monthLabel->setFont(ui::fontOrBoldSystem(QStringLiteral("MONTSERRAT-BOLD"), 25));
    QPalette palette = monthLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    monthLabel->setPalette(palette);
}

void CalendarHeaderView::configure(core::Date start) {
    // The width of the grid the header lies in, or the screen's before it lies in one.
    double width = 0;
    if (parentWidget()) {
        width = parentWidget()->width();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        width = screen->geometry().width();
    }
    centerX_ = monthLabelCentreOffset(width, weekdayPosition(start));
    monthLabel->setText(QString::fromStdString(appFormatter().string(start, "MMM")).toUpper());
    placeLabel();
}

void CalendarHeaderView::resizeEvent(QResizeEvent* event) {
    calendargrid::GridHeader::resizeEvent(event);
    placeLabel();
}

void CalendarHeaderView::placeLabel() {
    monthLabel->adjustSize();
    // The header spans the grid less its insets; the offset is measured from the grid's centre.
    const double gridCentre = parentWidget() ? parentWidget()->width() / 2.0 - x() : width() / 2.0;
    const int labelWidth = monthLabel->width();
    monthLabel->setGeometry(static_cast<int>(gridCentre + centerX_ - labelWidth / 2.0),
                            (height() - monthLabel->height()) / 2, labelWidth, monthLabel->height());
}

}  // namespace history
