#pragma once

#include <QWidget>
#include <string>

#include "controls/SelfIdentifiable.h"

class QLabel;

namespace shell {
class PushUpButtonView;
}

namespace history {

// The head of a day page: the day's title over the round counter with the day's push-ups. A past day without
// push-ups is shown faded and still; any other day pops its counter in with a spring each time the view comes
// on screen, unless the user asked for reduced motion.
class DaySummaryView : public QWidget, public shell::SelfIdentifiable<DaySummaryView> {
public:
    explicit DaySummaryView(QWidget* parent = nullptr);

    // Fills the view once, before it is on screen.
    void configure(const std::string& dayTitle, int dayPushUps, bool isFaded);
    // The pop-in (when the view is in a window, should animate and motion is not reduced).
    void animateIn();
    // The counter's opacity: 0.1 for a faded day, else 1.
    double counterAlpha() const;

    QLabel* dateLabel = nullptr;
    shell::PushUpButtonView* pushUpButtonView = nullptr;
    bool shouldAnimate = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* counterHolder_ = nullptr;
};

}  // namespace history
