#pragma once

#include <QColor>
#include <QPushButton>
#include <optional>

#include "SelfIdentifiable.h"
#include "ViewHelpers.h"

namespace shell {

// A pill-shaped button with a border whose colour is `highlightedBorderColor` while pressed and
// `borderColor` otherwise, a bold dark-grey title at `fontSize`, and a fill that fades to alpha 0.8 while
// pressed (1.0 otherwise). Callers set the border width.
class BorderButton : public QPushButton, public SelfIdentifiable<BorderButton> {
public:
    BorderButton(QColor borderColor, QColor highlightedBorderColor, QWidget* parent = nullptr);

    QColor highlightedBorderColor;
    QColor borderColor() const { return borderColor_; }
    // Recolours the border at once.
    void setBorderColor(const QColor& colour);
    double fontSize() const { return fontSize_; }
    void setFontSize(double size);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return isDown(); }
    // The border colour shown now.
    QColor layerBorderColor() const { return layerBorder_; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    std::optional<QColor> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<QColor> colour);
    double cornerRadius() const { return height() / 2.0; }
    // The title's colour: dark grey unless set.
    QColor titleColor() const { return titleColor_.value_or(darkGray); }
    void setTitleColor(std::optional<QColor> colour);
    QFont titleFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void stateChanged();

    QColor borderColor_;
    QColor layerBorder_;
    double fontSize_ = 20;
    double borderWidth_ = 0;
    std::optional<QColor> background_;
    std::optional<QColor> titleColor_;
};

}  // namespace shell
