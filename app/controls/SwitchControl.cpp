/*
 * Paints a checkbox as a fixed-size track-and-knob switch.
 */
#include "SwitchControl.h"

#include <QPainter>

#include "ThemeColor.h"

namespace shell {

SwitchControl::SwitchControl(QWidget* parent) : QCheckBox(parent) {
    setCursor(Qt::PointingHandCursor);
    // Fixed at 51 x 31.
    setFixedSize(sizeHint());
}

void SwitchControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? themeColor() : QColor(57, 57, 61));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // A 30-high track gives a 26 knob with 2 of margin; on, x = 50.5 - 2 - 26 = 22.5; off, x = 0.5
    // + 2 = 2.5.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(isEnabled() ? Qt::white : QColor(200, 200, 200));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace shell
