/*
 * Shows a picture under a round window that the user drags and zooms, then renders that window
 * into a square image. `circle` is a square inset 20 pixels from the widget's shorter side.
 * `scale` maps picture pixels to widget pixels, and `offset_` is the picture point held at the
 * circle's centre. Painting and `croppedImage` use the same mapping, so the output shows what the
 * window shows. Every change to zoom, position or size calls `clampOffset`, so the picture stays
 * over the circle. The controller links a 100–800 slider to zoom 1–8 and sends "Choose" and
 * "Cancel" to its callbacks.
 */
#include "settings/screens/ImageCropperViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "support/LocalizedStrings.h"

namespace settings {
namespace {

constexpr double kMaximumZoom = 8.0;

}  // namespace

CircularCropView::CircularCropView(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    setObjectName(QStringLiteral("cropView"));
    setMinimumSize(240, 240);
    setCursor(Qt::OpenHandCursor);
}

QRectF CircularCropView::circle() const {
    // For a 300 × 260 widget, side = 260 − 40 = 220, and the circle sits at (40, 20). A widget 40
    // pixels or smaller gives side 0.
    const double side = std::max(0.0, std::min(width(), height()) - 40.0);
    return {(width() - side) / 2.0, (height() - side) / 2.0, side, side};
}

double CircularCropView::scale() const {
    // The shorter side is raised to at least 1, so an empty picture does not divide by zero. For
    // example, a 220 circle and a 1100 × 880 picture give 220 / 880 = 0.25 at zoom 1, and 0.5 at
    // zoom 2.
    const double shorter = std::max(1, std::min(image_.width(), image_.height()));
    return circle().width() / shorter * zoom_;
}

void CircularCropView::setZoom(double zoom) {
    // Zooming out shrinks the picture, so an offset that was allowed before may no longer keep the
    // circle covered. It is clamped again here.
    zoom_ = std::clamp(zoom, 1.0, kMaximumZoom);
    clampOffset();
    update();
}

void CircularCropView::pan(QPointF delta) {
    const double s = scale();
    // A zero scale (a circle of no size) would make the division meaningless, so the pan is
    // ignored.
    if (s <= 0) return;
    // Dividing by the scale turns widget pixels into picture pixels. The offset moves against the
    // drag, so the picture follows the pointer.
    offset_ -= delta / s;
    clampOffset();
    update();
}

void CircularCropView::clampOffset() {
    const double s = scale();
    if (s <= 0) return;
    // Half the circle in picture pixels: the picture must reach that far from the centre point on each side.
    const double half = circle().width() / 2.0 / s;
    const double maxX = std::max(0.0, image_.width() / 2.0 - half);
    // With the 1100 × 880 picture at scale 0.25, half = 110 / 0.25 = 440. So maxX = 550 − 440 =
    // 110 and maxY = 440 − 440 = 0: at zoom 1 the picture pans only along its longer side.
    const double maxY = std::max(0.0, image_.height() / 2.0 - half);
    offset_.setX(std::clamp(offset_.x(), -maxX, maxX));
    offset_.setY(std::clamp(offset_.y(), -maxY, maxY));
}

void CircularCropView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::black);
    const QRectF round = circle();
    const double s = scale();
    const QPointF centre = round.center();
    // The picture's top-left is placed so that picture point `offset_` (measured from the
    // picture's centre) lands on the circle's centre.
    const QRectF target(centre.x() - (image_.width() / 2.0 + offset_.x()) * s,
                        centre.y() - (image_.height() / 2.0 + offset_.y()) * s, image_.width() * s,
                        image_.height() * s);
    painter.drawImage(target, image_);
    // Dim everything outside the round window.
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath window;
    window.addEllipse(round);
    // The window is subtracted from the whole rect, so only the outside is darkened and the circle
    // stays at full brightness.
    painter.fillPath(outside.subtracted(window), QColor(0, 0, 0, 170));
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(round);
}

// Only the press position is recorded. Each move then pans by the distance since the last event.
void CircularCropView::mousePressEvent(QMouseEvent* event) { lastPointer_ = event->position(); }

void CircularCropView::mouseMoveEvent(QMouseEvent* event) {
    pan(event->position() - lastPointer_);
    lastPointer_ = event->position();
}

void CircularCropView::wheelEvent(QWheelEvent* event) {
    // Each wheel step multiplies the zoom: one 120-unit notch gives 1.0015^120 ≈ 1.197, and
    // scrolling the other way divides by the same amount. `setZoom` keeps the result within 1–8.
    setZoom(zoom_ * std::pow(1.0015, event->angleDelta().y()));
    event->accept();
}

// A resize changes the circle and so the scale, which changes how far the offset may reach.
void CircularCropView::resizeEvent(QResizeEvent*) { clampOffset(); }

QImage CircularCropView::croppedImage(int side) const {
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const double shorter = std::max(1, std::min(image_.width(), image_.height()));
    // This is the same formula as `scale`, with `side` in place of the circle's width. The offset
    // is in picture pixels, so the output covers the same region whatever the widget's size.
    const double s = side / shorter * zoom_;  // output pixels per picture pixel
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath round;
    round.addEllipse(QRectF(0, 0, side, side));
    // Clipping to the inscribed ellipse leaves the transparent corners from the fill.
    painter.setClipPath(round);
    const QRectF target(side / 2.0 - (image_.width() / 2.0 + offset_.x()) * s,
                        side / 2.0 - (image_.height() / 2.0 + offset_.y()) * s, image_.width() * s,
                        image_.height() * s);
    painter.drawImage(target, image_);
    return out;
}

ImageCropperViewController::ImageCropperViewController(QImage image) : image_(std::move(image)) {
    setTitle(QStringLiteral("Move and Scale"));
}

void ImageCropperViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("imageCropperView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 12, 0, 20);
    cropView_ = new CircularCropView(image_, view);
    layout->addWidget(cropView_, 1);

    auto* zoom = new QSlider(Qt::Horizontal, view);
    zoom->setObjectName(QStringLiteral("zoomSlider"));
    // Slider values are hundredths of the zoom: 100–800 gives 1.0–8.0.
    zoom->setRange(100, 800);
    zoom->setValue(100);
    zoom->setAccessibleName(QStringLiteral("Zoom"));
    connect(zoom, &QSlider::valueChanged, this, [this](int value) {
        if (cropView_) cropView_->setZoom(value / 100.0);
    });
    auto* zoomRow = new QHBoxLayout;
    zoomRow->setContentsMargins(32, 0, 32, 0);
    zoomRow->addWidget(zoom);
    layout->addLayout(zoomRow);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 12, 24, 0);
    const QString style = QStringLiteral(
        "QPushButton { color: %1; background: transparent; border: none;"
        " font-size: 17px; padding: 8px; }");
    auto* cancel = new QPushButton(QString::fromStdString(LocalizedStrings::cancel()), view);
    cancel->setObjectName(QStringLiteral("cropCancelButton"));
    cancel->setStyleSheet(style.arg(QStringLiteral("white")));
    auto* choose = new QPushButton(QStringLiteral("Choose"), view);
    choose->setObjectName(QStringLiteral("cropChooseButton"));
    choose->setStyleSheet(style.arg(shell::themeColor().name()));
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(choose);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (onCancel) onCancel();
    });
    connect(choose, &QPushButton::clicked, this, [this] {
        // Nothing happens when no `onCrop` is set or the crop view is gone. The default 600-pixel
        // crop is used.
        if (onCrop && cropView_) onCrop(cropView_->croppedImage());
    });
    setView(view);
}

}  // namespace settings
