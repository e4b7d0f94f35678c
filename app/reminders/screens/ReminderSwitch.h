#pragma once

#include <QAbstractButton>

namespace reminders {

// An on/off switch in the phone's shape: a pill that fills with the theme colour when on.
class ReminderSwitch final : public QAbstractButton {
public:
    explicit ReminderSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {51, 31}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace reminders
