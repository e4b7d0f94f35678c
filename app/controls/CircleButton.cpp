/*
 * A flat push button painted as a filled, rounded shape. Press and release go through
 * setHighlighted, which swaps the fill between highlightedColor and color and repaints. paintEvent
 * then clips to the shape and draws the fill, a centred icon and the title.
 */
#include "CircleButton.h"

#include <QPainter>
#include <QPainterPath>

namespace shell {

CircleButton::CircleButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::pressed, this, [this] { setHighlighted(true); });
    connect(this, &QAbstractButton::released, this, [this] { setHighlighted(false); });
}

void CircleButton::setHighlighted(bool highlighted) {
    setDown(highlighted);
    // An unset colour clears the fill, because paintEvent fills only a colour that is present and
    // not fully transparent.
    setBackgroundColor(isDown() ? highlightedColor : color);
}

void CircleButton::setBackgroundColor(std::optional<QColor> colour) {
    background_ = std::move(colour);
    update();
}

void CircleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The layer clips to its rounded bounds, which also hides its shadow.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    p.setClipPath(shape);
    if (background_ && background_->alpha() > 0) p.fillPath(shape, *background_);
    const QRect r = rect();
    if (!icon().isNull()) {
        const QSize s = iconSize();
        // The icon is centred, then moved 1 px right and down: a 40x40 button with a 24x24 icon
        // gives x = 19 - 12 + 1 = 8.
        const QRect iconRect(r.center().x() - s.width() / 2 + 1, r.center().y() - s.height() / 2 + 1, s.width(),
                             s.height());
        // A disabled button draws its icon in the disabled mode.
        icon().paint(&p, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    if (!text().isEmpty()) {
        p.setPen(titleColor_);
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, text());
    }
}

}  // namespace shell
