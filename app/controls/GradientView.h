#pragma once

#include <QWidget>

#include "ui/GradientLayer.h"

namespace shell {

// A view whose backing layer is a gradient: the layer fills the view, follows its size and stays beneath its
// subviews. The gradient starts empty (no colours: nothing is drawn) and runs from the top edge's middle to
// the bottom edge's middle; users set colours, locations and end points on `layer()`. Built in code only:
// no view file makes one.
class GradientView : public QWidget {
public:
    explicit GradientView(QWidget* parent = nullptr);

    ui::GradientLayer* layer() const { return layer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::GradientLayer* layer_;
};

}  // namespace shell
