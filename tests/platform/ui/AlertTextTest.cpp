// An alert's and an action sheet's texts read on their dark card whatever screen presents them: a light screen
// hands its children dark text, a dark one light text, a style-sheeted one whatever its sheet says.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <memory>

#include "Readability.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "ui/AlertController.h"
#include "ui/Resources.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

using plimset::test::drawnText;

// A screen with its own background and text colours, as the app's screens set them.
class Presenter : public ui::ViewController {
public:
    Presenter(QColor background, QColor text, QString styleSheet)
        : background_(background), text_(text), styleSheet_(std::move(styleSheet)) {}

protected:
    void loadView() override {
        auto* view = new QWidget;
        view->setAutoFillBackground(true);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, background_);
        palette.setColor(QPalette::WindowText, text_);
        palette.setColor(QPalette::ButtonText, text_);
        view->setPalette(palette);
        if (!styleSheet_.isEmpty()) view->setStyleSheet(styleSheet_);
        setView(view);
    }

private:
    QColor background_;
    QColor text_;
    QString styleSheet_;
};

}  // namespace

TEST(AlertTextTest, TitleMessageAndActionsReadOnTheCardOverAnyScreen) {
    struct Case {
        const char* name;
        QColor background;
        QColor text;
        QString styleSheet;
    };
    const Case presenters[] = {
        {"light screen, dark text", QColor(242, 242, 247), QColor(0, 0, 0), {}},
        {"dark screen, light text", QColor(0, 18, 41), QColor(255, 255, 255), {}},
        {"style sheet with dark labels", QColor(255, 255, 255), QColor(0, 0, 0),
         QStringLiteral("QLabel { color: #1c1c1e; }")},
    };
    for (const Case& presenter : presenters) {
        for (const auto style : {ui::AlertController::Style::alert, ui::AlertController::Style::actionSheet}) {
            SCOPED_TRACE(std::string(presenter.name) +
                         (style == ui::AlertController::Style::alert ? ", alert" : ", sheet"));
            ui::Window window;
            window.setRootViewController(
                std::make_unique<Presenter>(presenter.background, presenter.text, presenter.styleSheet));
            window.makeKeyAndVisible();
            auto alert = std::make_unique<ui::AlertController>("You can do better than that!",
                                                               "Goals must be higher than 0 push-ups.", style);
            alert->addAction("Ok");
            alert->addAction("Delete", ui::AlertController::ActionStyle::destructive);
            alert->addAction("Keep", ui::AlertController::ActionStyle::cancel);
            ui::AlertController* shown = alert.get();
            window.rootViewController()->present(std::move(alert), false);
            dispatch::manualClock().advance(1);  // the fade runs out
            dispatch::drain();
            const QImage image = ui::renderImage(&window);
            ASSERT_FALSE(image.isNull());
            QWidget* view = shown->view();
            for (const char* name : {"alertTitle", "alertMessage"}) {
                const auto drawn = drawnText(image, &window, ui::findControl(view, name));
                EXPECT_GE(drawn.contrast, 4.5) << name << ": " << drawn.ink.name().toStdString() << " on "
                                               << drawn.background.name().toStdString();
            }
            for (const char* title : {"Ok", "Delete", "Keep"}) {
                const auto drawn = drawnText(image, &window, shown->actionButton(title));
                EXPECT_GE(drawn.contrast, 3.0) << title << ": " << drawn.ink.name().toStdString() << " on "
                                               << drawn.background.name().toStdString();
            }
        }
    }
}
