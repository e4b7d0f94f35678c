/*
 * Draws one image into the widget's bounds, placed by a content mode and optionally clipped by a
 * mask path, tinted and transformed about the view's centre. Each setter stores its value and
 * schedules a repaint. paintEvent reads all of them and asks imageRect for the target rectangle.
 */
#include "ImageView.h"

#include <QPainter>

#include "Resources.h"

namespace ui {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

ImageView::ImageView(const QImage& image, QWidget* parent) : ImageView(parent) { image_ = image; }

void ImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void ImageView::setContentMode(ContentMode mode) {
    mode_ = mode;
    update();
}

void ImageView::setMask(std::optional<QPainterPath> path) {
    mask_ = std::move(path);
    update();
}

void ImageView::setTintColor(std::optional<QColor> colour) {
    tint_ = std::move(colour);
    update();
}

void ImageView::setTransform(const QTransform& transform) {
    transform_ = transform;
    update();
}

QRectF ImageView::imageRect() const {
    const QRectF bounds(rect());
    if (image_.isNull()) return {};
    // Divides by the device pixel ratio, so a 200×100 image at ratio 2 is laid out as 100×50.
    const QSizeF own = QSizeF(image_.size()) / image_.devicePixelRatio();
    QSizeF size = own;
    switch (mode_) {
        case ContentMode::scaleToFill:
            return bounds;
        case ContentMode::aspectFit:
            size = own.scaled(bounds.size(), Qt::KeepAspectRatio);
            break;
        case ContentMode::aspectFill:
            size = own.scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
            break;
        case ContentMode::center:
            break;
    }
    // Centres the size in the bounds. In center mode the image keeps its own size and may spill
    // over the edges: 100×50 in a 60×60 view starts at (-20, 5).
    return {bounds.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

void ImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (mask_) p.setClipPath(*mask_);
    // Translating to the centre and back makes the transform act about the view's centre instead
    // of its top-left corner.
    if (!transform_.isIdentity()) {
        const QPointF c = QRectF(rect()).center();
        p.translate(c);
        p.setTransform(transform_, true);
        p.translate(-c);
    }
    p.drawImage(imageRect(), tint_ ? tinted(image_, *tint_) : image_);
}

}  // namespace ui
