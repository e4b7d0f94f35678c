/*
 * Lays text out as a row of cells starting at x = 0, recomputed from the current font on every
 * call. Digits take the widest digit's advance and other characters their own. `sizeHint` measures
 * the last cell's right edge plus margins. `paintEvent` shifts the same cells by the label's
 * alignment and draws each character centred in its cell.
 */
#include "workout/screens/FixedDigitLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace workout {

FixedDigitLabel::FixedDigitLabel(QWidget* parent) : QLabel(parent) {}

double FixedDigitLabel::digitWidth() const {
    const QFontMetricsF metrics(font());
    double widest = 0;
    // Only the ASCII digits are measured.
    for (char digit = '0'; digit <= '9'; ++digit) {
        widest = std::max(widest, metrics.horizontalAdvance(QChar::fromLatin1(digit)));
    }
    return widest;
}

std::vector<QRectF> FixedDigitLabel::cells(const QString& text) const {
    const QFontMetricsF metrics(font());
    const double digit = digitWidth();
    std::vector<QRectF> result;
    result.reserve(static_cast<std::size_t>(text.size()));
    double x = 0;
    for (const QChar c : text) {
        // `isDigit` is Unicode-wide, so any digit character gets the cell. With digits 10 wide and
        // a colon 4 wide, "0:10" gives cells at x = 0, 10, 14 and 24, 34 wide in all.
        const double width = c.isDigit() ? digit : metrics.horizontalAdvance(c);
        result.emplace_back(x, 0, width, metrics.height());
        x += width;
    }
    return result;
}

QSize FixedDigitLabel::sizeHint() const {
    const auto all = cells(text());
    // Empty text still asks for one line of height, only with no width.
    const double width = all.empty() ? 0 : all.back().right();
    const QMargins margins = contentsMargins();
    return {
        static_cast<int>(std::ceil(width)) + margins.left() + margins.right() + 2 * margin(),
        static_cast<int>(std::ceil(QFontMetricsF(font()).height())) + margins.top() + margins.bottom() + 2 * margin()};
}

void FixedDigitLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QString shown = text();
    const auto all = cells(shown);
    // Empty text draws nothing.
    if (all.empty()) return;
    const QRectF area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const double width = all.back().right();
    double left = area.left();
    if (alignment() & Qt::AlignHCenter) left = area.left() + (area.width() - width) / 2;
    // Checked after the centre test, so right alignment wins if both flags are set.
    if (alignment() & Qt::AlignRight) left = area.right() - width;
    // Every cell has the font's height, so the first one gives the height of all.
    const double height = all.front().height();
    double top = area.top();
    if (alignment() & Qt::AlignVCenter) top = area.top() + (area.height() - height) / 2;
    // As with the horizontal case, bottom wins over vertical centring.
    if (alignment() & Qt::AlignBottom) top = area.bottom() - height;
    // Each character by itself, centred in its cell: no kerning or shaping moves a digit with its neighbours.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QRectF cell = all[static_cast<std::size_t>(i)].translated(left, top);
        painter.drawText(cell, Qt::AlignCenter, QString(shown.at(i)));
    }
}

}  // namespace workout
