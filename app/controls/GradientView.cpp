/*
 * Keeps one gradient-layer child filling the view: it is sized at construction and on every
 * resize, and placed below its siblings.
 */
#include "GradientView.h"

namespace shell {

GradientView::GradientView(QWidget* parent) : QWidget(parent), layer_(new ui::GradientLayer(this)) {
    layer_->setObjectName(QStringLiteral("gradientLayer"));
    layer_->setGeometry(rect());
    layer_->lower();
    layer_->show();
}

void GradientView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layer_->setGeometry(rect());
}

}  // namespace shell
