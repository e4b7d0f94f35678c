#pragma once

#include <QPainterPath>
#include <QWidget>

#include "SelfIdentifiable.h"
#include "ViewTransformEffect.h"

namespace shell {

// A band in the theme colour whose right half is darkened, drawn turned by 45 degrees. `awakeFromNib` builds
// it the way its view file does; every layout puts `rightView` over the right half again.
class DiagonalLineView : public QWidget, public SelfIdentifiable<DiagonalLineView> {
public:
    // The right view's shadow, as a layer would keep it.
    struct Shadow {
        double opacity = 0;
        double radius = 0;
        QPainterPath path;  // in the right view's coordinates
    };

    explicit DiagonalLineView(QWidget* parent = nullptr);

    QWidget* rightView = nullptr;
    QWidget* fakeView = nullptr;  // never set

    // Theme-coloured background and the darkened right view; its shadow path is the right view's bounds
    // now, while it has no size yet, and is not renewed at layout.
    void awakeFromNib();
    const Shadow& rightViewShadow() const { return rightViewShadow_; }
    QColor backgroundColor() const { return backgroundColor_; }
    // The turn the view is drawn with, about its centre (set at each layout).
    QTransform transform() const { return effect_->transform(); }

    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ViewTransformEffect* effect_;
    Shadow rightViewShadow_;
    QColor backgroundColor_ = Qt::transparent;
};

}  // namespace shell
