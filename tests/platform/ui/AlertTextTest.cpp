// An alert's and an action sheet's texts read on their dark card whatever screen presents them: a light screen
// hands its children dark text, a dark one light text, a style-sheeted one whatever its sheet says. A message
// wraps inside the card and keeps its line breaks; a sheet of actions alone starts with its first action.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

// Presents `alert` over the window's screen without animation and lets its fade run out; the alert shown.
ui::AlertController* presentSettled(ui::Window& window, std::unique_ptr<ui::AlertController> alert) {
    ui::AlertController* shown = alert.get();
    window.rootViewController()->present(std::move(alert), false);
    dispatch::manualClock().advance(1);
    dispatch::drain();
    return shown;
}

// An alert of `title` and `message` with one action, "Ok".
std::unique_ptr<ui::AlertController> okAlert(const QString& title, const QString& message) {
    auto alert = std::make_unique<ui::AlertController>(title, message);
    alert->addAction(QStringLiteral("Ok"), ui::AlertController::ActionStyle::cancel);
    return alert;
}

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
            ui::AlertController* shown = presentSettled(window, std::move(alert));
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
            ui::AlertController* shown = presentSettled(window, okAlert(QStringLiteral("Cannot Open Mail"), message));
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

namespace {

// The lines of text drawn in `area` of `image`: bands of rows holding light ink on the dark card, top to bottom,
// each with the left and right edges of its ink.
struct DrawnLine {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int width() const { return right - left + 1; }
};

std::vector<DrawnLine> drawnLines(const QImage& image, QRect area) {
    std::vector<DrawnLine> lines;
    area = area.intersected(image.rect());
    bool inLine = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int left = -1;
        int right = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).lightness() > 120) {
                if (left < 0) left = x;
                right = x;
            }
        }
        if (left < 0) {
            inLine = false;
            continue;
        }
        if (!inLine) lines.push_back({y, y, left, right});
        inLine = true;
        DrawnLine& line = lines.back();
        line.bottom = y;
        line.left = std::min(line.left, left);
        line.right = std::max(line.right, right);
    }
    return lines;
}

}  // namespace

// A line break in a message starts a new line (two breaks leave a blank line between), and a line too long for
// the card still wraps. Read from the pixels: the first line drawn holds the text before the break and no more.
TEST(AlertTextTest, AMessageStartsANewLineAtEachLineBreak) {
    struct Case {
        QString firstLine;
        QString rest;
        int breaks;
    };
    const Case cases[] = {
        {QStringLiteral("One"), QStringLiteral("Two"), 1},
        {QStringLiteral("Small Tip: €0.99"), QStringLiteral("No money is charged on this computer."), 1},
        {QStringLiteral("I greatly appreciate your support."),
         QStringLiteral("If there's anything you'd like suggest, I'm all ears. Thanks again!"), 1},
        {QStringLiteral("The server did not answer."), QStringLiteral("Try again later."), 2},
    };
    for (const Case& c : cases) {
        const QString message = c.firstLine + QString(c.breaks, QLatin1Char('\n')) + c.rest;
        for (const QSize size : {QSize(390, 728), QSize(330, 600)}) {
            SCOPED_TRACE(c.firstLine.toStdString() + " at " + std::to_string(size.width()));
            ui::Window window(size);
            window.setRootViewController(std::make_unique<ui::ViewController>());
            window.makeKeyAndVisible();
            ui::AlertController* shown = presentSettled(window, okAlert(QStringLiteral("Confirm Your Tip"), message));
            const QImage image = ui::renderImage(&window);
            auto* label = dynamic_cast<QLabel*>(ui::findControl(shown->view(), QStringLiteral("alertMessage")));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), message) << "read as it was given";
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "as high as its lines";
            const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
            const std::vector<DrawnLine> lines = drawnLines(image, area);
            ASSERT_GE(lines.size(), 2u) << "the text before the break and the text after it on lines of their own";
            const QFontMetricsF metrics(label->font());
            EXPECT_LE(lines.front().width(), metrics.horizontalAdvance(c.firstLine) + 2)
                << "the first line ends at the break";
            if (metrics.horizontalAdvance(c.firstLine) <= label->contentsRect().width()) {
                EXPECT_GE(lines.front().width(), metrics.horizontalAdvance(c.firstLine) * 0.8)
                    << "and holds all that comes before it";
            }
            const double lineHeight = metrics.lineSpacing();
            EXPECT_GE(lines[1].top - lines[0].top, c.breaks * lineHeight - 2) << "a blank line for each further break";
            for (const DrawnLine& line : lines) EXPECT_LE(line.width(), label->contentsRect().width()) << "wrapped";
        }
    }
}

// An action sheet with neither a title nor a message (a choice of time scope) starts with its first action at the
// card's top: no empty band, no line above it. One with a title keeps the title above a line over its actions.
TEST(AlertTextTest, AnActionSheetWithoutTitleOrMessageStartsWithItsFirstAction) {
    const QColor card(44, 44, 46);
    const auto nearCard = [&](QColor c) {
        return std::abs(c.red() - card.red()) + std::abs(c.green() - card.green()) + std::abs(c.blue() - card.blue()) <=
               6;
    };
    for (const QString& title : {QString(), QStringLiteral("Data")}) {
        for (const QSize size : {QSize(390, 728), QSize(330, 600)}) {
            SCOPED_TRACE((title.isEmpty() ? std::string("untitled") : std::string("titled")) + " at " +
                         std::to_string(size.width()));
            ui::Window window(size);
            window.setRootViewController(std::make_unique<ui::ViewController>());
            window.makeKeyAndVisible();
            auto sheet =
                std::make_unique<ui::AlertController>(title, QString(), ui::AlertController::Style::actionSheet);
            for (const char* scope : {"All Time", "Monthly", "Weekly", "Yearly", "Today"}) sheet->addAction(scope);
            sheet->addAction(QStringLiteral("Cancel"), ui::AlertController::ActionStyle::cancel);
            ui::AlertController* shown = presentSettled(window, std::move(sheet));
            const QImage image = ui::renderImage(&window);
            QWidget* cardView = ui::findControl(shown->view(), QStringLiteral("alertCard"));
            QPushButton* first = shown->actionButton(QStringLiteral("All Time"));
            ASSERT_NE(cardView, nullptr);
            ASSERT_NE(first, nullptr);
            const QRect cardArea(cardView->mapTo(&window, QPoint(0, 0)), cardView->size());
            // The card's top edge as drawn, away from its rounded corners.
            const int x = cardArea.left() + 20;
            int top = cardArea.top() - 4;
            while (top < cardArea.bottom() && !nearCard(image.pixelColor(x, top))) ++top;
            ASSERT_LT(top, cardArea.top() + 4) << "the card is drawn where it lies";
            // The first row below it that is not the card's own colour, across the card inside its corners.
            const auto plainRow = [&](int y) {
                for (int across = cardArea.left() + 16; across < cardArea.right() - 16; ++across)
                    if (!nearCard(image.pixelColor(across, y))) return false;
                return true;
            };
            int firstMark = top;
            while (firstMark < cardArea.bottom() && plainRow(firstMark)) ++firstMark;
            const std::vector<DrawnLine> firstTitle =
                drawnLines(image, QRect(first->mapTo(&window, QPoint(0, 0)), first->size()));
            ASSERT_FALSE(firstTitle.empty()) << "the first action's title is drawn";
            if (title.isEmpty()) {
                EXPECT_EQ(first->mapTo(cardView, QPoint(0, 0)).y(), 0) << "the first action at the card's top";
                EXPECT_EQ(firstMark, firstTitle.front().top) << "nothing drawn above its title, not even a line";
                EXPECT_LT(firstTitle.front().top - top, first->height() / 2) << "its title in the card's first row";
            } else {
                const std::vector<DrawnLine> titleLines =
                    drawnLines(image, QRect(cardArea.topLeft(), QSize(cardArea.width(), first->y())));
                ASSERT_FALSE(titleLines.empty()) << "the title is drawn above the actions";
                EXPECT_LT(titleLines.back().bottom, first->mapTo(&window, QPoint(0, 0)).y());
                EXPECT_FALSE(nearCard(image.pixelColor(x, first->mapTo(&window, QPoint(0, 0)).y())))
                    << "a line parts the title from the first action";
            }
        }
    }
}
