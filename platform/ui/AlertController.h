#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <vector>

#include "ViewController.h"

class QPushButton;
class QVBoxLayout;

namespace ui {

// An alert (a card in the middle) or an action sheet (a card at the bottom) with a title, a message, extra
// views and action buttons. Presented like any screen, over the window without hiding what is beneath;
// never a blocking dialog, so tests read it and tap its actions by title. Tapping an action dismisses the
// alert, then runs the action's handler.
class AlertController : public ViewController {
public:
    enum class Style { alert, actionSheet };
    enum class ActionStyle { defaultStyle, cancel, destructive };
    struct Action {
        QString title;
        ActionStyle style = ActionStyle::defaultStyle;
        std::function<void()> handler;
        // Shown before the title in its own colours (never tinted); null for none.
        QImage image;
    };

    AlertController(QString title, QString message, Style style = Style::alert);

    void addAction(QString title, ActionStyle style = ActionStyle::defaultStyle, std::function<void()> handler = {});
    // The picture of the action titled `title` (set before the alert is shown).
    void setActionImage(const QString& title, QImage image);
    // Adds a view (a spinner, a picture) under the message; the alert owns it.
    void addSubview(QWidget* view);

    const QString& alertTitle() const { return title_; }
    const QString& message() const { return message_; }
    Style style() const { return style_; }
    const std::vector<Action>& actions() const { return actions_; }
    QStringList actionTitles() const;
    // The button of the action titled `title` (object name "alertAction:" + title), or null.
    QPushButton* actionButton(const QString& title);
    // Taps the action titled `title`, as a user would; false when there is none.
    bool tapAction(const QString& title);

    // The action Return takes: the first of the default style; none for an alert whose actions are all cancel
    // or destructive ones (a destructive action is never one key away). Escape takes the cancel action, or
    // the only action when it is not destructive.
    const Action* defaultAction() const;
    const Action* cancelAction() const;
    // Taps the cancel action (Escape) or the default action (Return); false when the alert has none.
    bool performKeyAction(bool cancel);
    // The button that has the keyboard when the alert appears: the default action's, else the cancel action's,
    // else the first.
    QPushButton* preferredButton();

protected:
    void loadView() override;

private:
    void triggered(size_t index);

    QString title_;
    QString message_;
    Style style_;
    std::vector<Action> actions_;
    std::vector<QWidget*> extraViews_;
    QVBoxLayout* extraLayout_ = nullptr;
    bool handled_ = false;
};

}  // namespace ui
