#pragma once

#include <QColor>
#include <QPushButton>
#include <optional>

#include "SelfIdentifiable.h"

namespace shell {

// A round, filled button whose fill is `highlightedColor` while pressed and `color` otherwise (no fill when
// the colour is unset). Its corner radius is half its width.
class CircleButton : public QPushButton, public SelfIdentifiable<CircleButton> {
public:
    explicit CircleButton(QWidget* parent = nullptr);

    std::optional<QColor> highlightedColor;
    std::optional<QColor> color;
    QColor shadowColor = Qt::black;

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return isDown(); }
    // The fill shown now (none: clear).
    std::optional<QColor> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<QColor> colour);
    double cornerRadius() const { return width() / 2.0; }
    void setTitleColor(const QColor& colour) {
        titleColor_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> background_;
    QColor titleColor_ = Qt::white;
};

}  // namespace shell
