#pragma once

#include <QLabel>
#include <vector>

namespace workout {

// A label whose digits keep their width while its text changes: each digit is drawn centred in a cell as wide
// as the font's widest digit (tabular figures), other characters at their own width, so a running clock does
// not shift from "0:09" to "0:10". Text, font, palette and alignment are the label's.
class FixedDigitLabel : public QLabel {
public:
    explicit FixedDigitLabel(QWidget* parent = nullptr);

    // The cell of each character of `text` in the label's font, from x = 0: every digit's cell is equally wide.
    std::vector<QRectF> cells(const QString& text) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double digitWidth() const;
};

}  // namespace workout
