/*
 * Paints a pill-shaped push button by hand. The pressed and released signals go through
 * setHighlighted, which sets the down state, picks the border colour for that state and refades
 * the fill. Every setter ends in update(), so paintEvent redraws from the stored fields: the
 * filled rounded shape first, then the border stroked inside the bounds, then the wrapped title.
 */
#include "BorderButton.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/Resources.h"

namespace shell {

BorderButton::BorderButton(QColor border, QColor highlightedBorder, QWidget* parent)
    : QPushButton(parent),
      highlightedBorderColor(std::move(highlightedBorder)),
      borderColor_(std::move(border)),
      layerBorder_(borderColor_) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Pressing and releasing flip the highlight, so the border colour and the fill alpha follow
    // the mouse.
    connect(this, &QAbstractButton::pressed, this, [this] { setHighlighted(true); });
    connect(this, &QAbstractButton::released, this, [this] { setHighlighted(false); });
}

void BorderButton::setBorderColor(const QColor& colour) {
    borderColor_ = colour;
    // The border on screen takes the new colour even during a press, until the next highlight
    // change picks a colour again.
    layerBorder_ = colour;
    update();
}

void BorderButton::setFontSize(double size) {
    fontSize_ = size;
    update();
}

void BorderButton::setBorderWidth(double width) {
    borderWidth_ = width;
    update();
}

void BorderButton::setBackgroundColor(std::optional<QColor> colour) {
    background_ = std::move(colour);
    update();
}

QFont BorderButton::titleFont() const { return ui::fontOrBoldSystem(QStringLiteral("MONTSERRAT-BOLD"), fontSize_); }

void BorderButton::setHighlighted(bool highlighted) {
    setDown(highlighted);
    // The colour is chosen from isDown() after setDown, so it matches the state the button now
    // holds.
    layerBorder_ = isDown() ? highlightedBorderColor : borderColor_;
    stateChanged();
}

void BorderButton::stateChanged() {
    if (background_) {
        QColor c = *background_;
        // The alpha is set, not multiplied, so repeated presses never fade the fill further: an
        // opaque fill goes to 0.8 and back to 1.0, and any alpha the caller chose is replaced on
        // the first change.
        c.setAlphaF(isDown() ? 0.8f : 1.0f);
        background_ = c;
    }
    update();
}

void BorderButton::setTitleColor(std::optional<QColor> colour) {
    titleColor_ = std::move(colour);
    update();
}

void BorderButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so insetting by half the width keeps the whole stroke inside
    // the widget: height 40 and width 2 give a rect 1 px in on each side and a stroke radius of
    // 19, against the fill's 20.
    const double inset = borderWidth_ / 2.0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    if (background_ && background_->alpha() > 0) p.fillPath(shape, *background_);
    if (borderWidth_ > 0) {
        QPen pen(layerBorder_);
        pen.setWidthF(borderWidth_);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double radius = std::max(0.0, cornerRadius() - inset);
        p.drawRoundedRect(r, radius, radius);
    }
    p.setPen(titleColor());
    p.setFont(titleFont());
    // The title is inset 12 px on the left and right and wraps onto more lines when it is too
    // wide.
    p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, text());
}

}  // namespace shell
