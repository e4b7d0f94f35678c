#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>

#include "controls/NibLoadable.h"

namespace shell {
class PushUpButtonView;
}

namespace stats {

// The share card: the round counter with the push-up count, a date, a duration and a streak line, on the
// dark blue card colour, from the view file "ShareView" (`loadFromNib`). It is filled once and rendered off screen; 200
// x 200 points unless the caller sizes it otherwise.
class ShareView : public QWidget, public shell::NibLoadable<ShareView> {
public:
    static constexpr int kSize = 200;

    explicit ShareView(QWidget* parent = nullptr);

    shell::PushUpButtonView* pushUpButton = nullptr;
    QLabel* dateLabel = nullptr;
    QLabel* durationLabel = nullptr;
    QLabel* streakLabel = nullptr;

    // The count in the counter with "Push-Up" (exactly 1) or "Push-Ups" above it, the two texts, and the
    // streak line, hidden when there is no streak text (and not shown again by a later call).
    void configure(int pushUps, const QString& date, const QString& duration, const std::optional<QString>& streak);

    // The counter's extra text for a count.
    static QString extraText(int pushUps);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCard();

    bool streakShown_ = true;
};

}  // namespace stats
