#pragma once

#include <QWidget>
#include <functional>

#include "history/screens/GoalHintViewDelegate.h"

class QLabel;
class QPushButton;

// The card that announces goals: a title ("New!" in the theme colour), a line of text and two buttons, set
// goals now or not now. Both buttons remember that the user has seen the card (`hasInteractedWithGoalHint`)
// before they tell the delegate.
class GoalHintView : public QWidget {
public:
    explicit GoalHintView(QWidget* parent = nullptr);

    QLabel* titleLabel = nullptr;
    QPushButton* setGoalsButton = nullptr;
    QWidget* stackView = nullptr;
    QPushButton* cancelButton = nullptr;
    // Not owned; the owner resets it before it goes (a widget owner usually outlives its card).
    GoalHintViewDelegate* delegate = nullptr;

    void setGoalsNowButtonPressed();
    void cancelButtonPressed();

    // The title with its first four characters in the theme colour (whole characters, however many UTF-16 units
    // each takes; a shorter title whole), as rich text for a label.
    static QString attributedTitle(const QString& title, const QColor& highlight);

protected:
    void paintEvent(QPaintEvent* event) override;
};
