#pragma once

#include <QColor>
#include <QLabel>
#include <optional>

namespace ui {

// A one-line label that can shrink its font to fit its width (down to a minimum scale of the font size)
// and truncates the tail of what still does not fit. Its text is read with text() like any label.
class Label : public QLabel {
public:
    explicit Label(QWidget* parent = nullptr);
    Label(const QString& text, QWidget* parent = nullptr);

    void setAdjustsFontSizeToFitWidth(bool adjusts);
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setMinimumScaleFactor(double factor);
    double minimumScaleFactor() const { return minimumScale_; }
    // The text's colour; it stays when a style sheet around the label restyles it.
    void setTextColor(const QColor& colour);
    // The pixel size the text is drawn at in the current width.
    int fittedPixelSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool adjusts_ = false;
    double minimumScale_ = 0;
    std::optional<QColor> textColor_;
};

}  // namespace ui
