#pragma once

#include <QCheckBox>

namespace shell {

// An on/off switch in the phone's shape: a rounded track, filled with the theme colour when on and grey when off,
// with a white knob at the right end when on and at the left end when off. The whole control takes the click.
class SwitchControl : public QCheckBox {
public:
    explicit SwitchControl(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {51, 31}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

}  // namespace shell
