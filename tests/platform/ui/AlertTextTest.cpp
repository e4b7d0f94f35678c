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

// A message wraps inside the card, and the card lies inside the window, whatever the message holds: words, or one
// word longer than a line (a link, a path), in a window lower than the one the app was made for and in the
// smallest. Read from the pixels: the message's text is drawn inside its label, and the label is as high as its
// lines need.
TEST(AlertTextTest, AMessageWrapsInsideTheWindow) {
    const QString word = QStringLiteral(
        "mailto:support%40plimset.org?subject=Plimset%20Feedback&body=%0A%0AApp%20"
        "version%20-%202.3%0ASystem%20Linux%206.1%0ASensor%20none");
    const QString prose = QStringLiteral(
        "No mail program is set up on this computer to open a new mail to "
        "support@plimset.org. Please write from another computer.");
    for (const QString& message : {word, prose, prose + QLatin1Char(' ') + word}) {
        for (const QSize size : {QSize(390, 728), QSize(330, 600)}) {
            SCOPED_TRACE(message.left(20).toStdString() + " at " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            ui::Window window(size);
            window.setRootViewController(std::make_unique<ui::ViewController>());
            window.makeKeyAndVisible();
            auto alert = std::make_unique<ui::AlertController>(QStringLiteral("Cannot Open Mail"), message);
            alert->addAction(QStringLiteral("Ok"), ui::AlertController::ActionStyle::cancel);
            ui::AlertController* shown = alert.get();
            window.rootViewController()->present(std::move(alert), false);
            dispatch::manualClock().advance(1);
            dispatch::drain();
            const QImage image = ui::renderImage(&window);
            ASSERT_EQ(image.size(), size);
            auto* label = dynamic_cast<QLabel*>(ui::findControl(shown->view(), QStringLiteral("alertMessage")));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), message) << "read as it was given";
            QWidget* card = ui::findControl(shown->view(), QStringLiteral("alertCard"));
            ASSERT_NE(card, nullptr);
            const QRect cardArea(card->mapTo(&window, QPoint(0, 0)), card->size());
            const QRect labelArea(label->mapTo(&window, QPoint(0, 0)), label->size());
            EXPECT_TRUE(window.rect().contains(cardArea)) << "the card lies in the window";
            EXPECT_TRUE(cardArea.contains(labelArea)) << "the message lies in the card";
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "as high as its lines";
            EXPECT_GE(label->height(), 2 * label->fontMetrics().height()) << "on more than one line";
            // Its ink: light text on the dark card, found in the label's first and last lines.
            const auto inked = [&](QRect band) {
                int count = 0;
                band = band.intersected(image.rect());
                for (int y = band.top(); y <= band.bottom(); ++y)
                    for (int x = band.left(); x <= band.right(); ++x) {
                        const QColor c = image.pixelColor(x, y);
                        if (c.red() > 150 && c.green() > 150 && c.blue() > 150) ++count;
                    }
                return count;
            };
            const int line = label->fontMetrics().height();
            EXPECT_GT(inked(QRect(labelArea.left(), labelArea.top(), labelArea.width(), line)), 10);
            EXPECT_GT(inked(QRect(labelArea.left(), labelArea.bottom() - line, labelArea.width(), line)), 5);
            const QRect outside = cardArea.adjusted(-1, -1, 1, 1);
            int strays = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (!outside.contains(x, y) && image.pixelColor(x, y).lightness() > 150) ++strays;
            EXPECT_EQ(strays, 0) << "nothing of the alert's texts drawn outside its card";
        }
    }
}
