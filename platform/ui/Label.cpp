/*
 * Draws one line of plain text, shrinking the font's pixel size one step at a time until the text
 * fits the label's width or the minimum scale is reached, then cutting off with an ellipsis on the
 * right whatever still does not fit. Pixmaps and rich text keep QLabel's own painting. A colour
 * from setTextColor wins over the palette only while the label is enabled.
 */
#include "Label.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace ui {

Label::Label(QWidget* parent) : QLabel(parent) {}
Label::Label(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjusts_ = adjusts;
    update();
}

void Label::setMinimumScaleFactor(double factor) {
    // With a factor of 0 the text may shrink down to 1 pixel, because fittedPixelSize never goes
    // below that.
    minimumScale_ = std::clamp(factor, 0.0, 1.0);
    update();
}

void Label::setTextColor(const QColor& colour) {
    textColor_ = colour;
    // The palette is updated too, so QLabel's own painting of rich text uses the same colour.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

int Label::fittedPixelSize() const {
    QFont f = font();
    // pixelSize() is -1 for a font set in points, so QFontInfo supplies the pixel size actually
    // used.
    const int base = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    if (!adjusts_ || text().isEmpty() || width() <= 0) return base;
    // Worked example: base 17 and scale 0.8 give ceil(13.6) = 14. The loop measures 17, 16 and 15,
    // and then returns 14 without measuring it, so the text may still be too wide at that size;
    // elision handles the rest.
    const int smallest = std::max(1, static_cast<int>(std::ceil(base * minimumScale_)));
    int size = base;
    while (size > smallest) {
        f.setPixelSize(size);
        if (QFontMetricsF(f).horizontalAdvance(text()) <= width()) break;
        --size;
    }
    return size;
}

void Label::paintEvent(QPaintEvent* event) {
    if (!pixmap().isNull() || textFormat() == Qt::RichText) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    QFont f = font();
    f.setPixelSize(fittedPixelSize());
    p.setFont(f);
    // When the label is disabled, the custom colour gives way to the palette's Disabled group.
    p.setPen(textColor_ && isEnabled()
                 ? *textColor_
                 : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QString shown = QFontMetricsF(f).elidedText(text(), Qt::ElideRight, width());
    p.drawText(contentsRect(), static_cast<int>(alignment()), shown);
}

}  // namespace ui
