#include "DiagonalLineView.h"

#include <QPainter>

#include "ThemeColor.h"

namespace shell {

DiagonalLineView::DiagonalLineView(QWidget* parent) : QWidget(parent), effect_(new ViewTransformEffect(this)) {
    setObjectName(identifier());
    setGraphicsEffect(effect_);
}

void DiagonalLineView::awakeFromNib() {
    backgroundColor_ = themeColor();
    rightView = new QWidget(this);
    rightView->setObjectName(QStringLiteral("rightView"));
    // Made without a size: the shadow path below is the empty rectangle of that moment.
    rightView->setGeometry(0, 0, 0, 0);
    rightView->setAutoFillBackground(true);
    QPalette palette = rightView->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, 0.56f));
    rightView->setPalette(palette);
    rightViewShadow_.opacity = 0.2;
    rightViewShadow_.radius = 15;
    rightViewShadow_.path = QPainterPath();
    rightViewShadow_.path.addRect(QRectF(rightView->rect()));
    rightView->show();
    update();
}

void DiagonalLineView::layoutSubviews() {
    const double w = width();
    if (rightView != nullptr) {
        rightView->setGeometry(QRectF(w / 2, 0, width() - w / 2, height()).toRect());
        QMargins margins = rightView->contentsMargins();
        margins.setLeft(static_cast<int>(w / 2));
        rightView->setContentsMargins(margins);
    }
    effect_->setTransform(QTransform().rotate(45));
}

void DiagonalLineView::resizeEvent(QResizeEvent*) { layoutSubviews(); }

void DiagonalLineView::showEvent(QShowEvent*) {
    // A theme chosen while the view was away shows now.
    backgroundColor_ = themeColor();
    update();
}

void DiagonalLineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backgroundColor_);
    if (rightView != nullptr && !rightViewShadow_.path.isEmpty()) {
        // The right view's shadow beneath it, at the shadow's opacity.
        p.setOpacity(rightViewShadow_.opacity);
        p.fillPath(rightViewShadow_.path.translated(rightView->pos()), Qt::black);
    }
}

}  // namespace shell
