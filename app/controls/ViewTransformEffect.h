#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPointF>
#include <QTransform>
#include <optional>

namespace shell {

// Draws a view, its subviews included, under a transform about the view's centre, at paint time: changing the
// transform neither moves nor resizes the view, so nothing is laid out again. Optionally a soft shadow of the
// oval in the view's bounds is drawn beneath it, under the same transform; its image is made once per size.
class ViewTransformEffect : public QGraphicsEffect {
public:
    struct OvalShadow {
        QColor color;
        double blurRadius = 0;  // how far the shadow's edge fades, in points
        QPointF offset;
    };

    explicit ViewTransformEffect(QObject* parent = nullptr);

    // The transform about the view's centre; the identity draws the view as it is.
    QTransform transform() const { return transform_; }
    void setTransform(const QTransform& transform);
    const std::optional<OvalShadow>& ovalShadow() const { return shadow_; }
    void setOvalShadow(std::optional<OvalShadow> shadow);
    // How many times the shadow's image was made (tests).
    int shadowRenders() const { return shadowRenders_; }

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    const QImage& shadowImage(const QSizeF& size, double devicePixelRatio);
    QTransform aboutCentre(const QRectF& bounds) const;

    QTransform transform_;
    std::optional<OvalShadow> shadow_;
    QImage shadowImage_;
    QSizeF shadowSize_;
    int shadowRenders_ = 0;
};

}  // namespace shell
