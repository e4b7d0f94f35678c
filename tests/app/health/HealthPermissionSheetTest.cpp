// The health records' permission sheet as drawn: a row switched on shows its disc filled in the theme colour with
// a white check mark in it; a row switched off shows an empty ring, with neither.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QStyle>
#include <QStyleOptionButton>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Pictures.h"
#include "controls/ThemeColor.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "health/screens/HealthPermissionViewController.h"
#include "ui/Resources.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using healthstore::ObjectType;

// Where `box` draws its round mark, in `window`'s coordinates.
QRect markArea(QCheckBox* box, QWidget* window) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    const QRect mark = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    return {box->mapTo(window, mark.topLeft()), mark.size()};
}

TEST(HealthPermissionSheet, ASwitchedOnRowShowsACheckMarkInItsDisc) {
    const char* screens = std::getenv("PLIMSET_SCREENS");
    for (const QSize size : {QSize(390, 728), QSize(330, 600)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ui::Window window(size);
        window.setRootViewController(std::make_unique<ui::ViewController>());
        window.makeKeyAndVisible();
        healthstore::PermissionRequest request;
        request.share = {ObjectType::workout, ObjectType::activeEnergyBurned};
        request.read = {ObjectType::bodyMass, ObjectType::height};
        auto owned = std::make_unique<health::HealthPermissionViewController>(request, "Plimset", [](auto) {});
        auto* sheet = owned.get();
        ASSERT_NE(window.rootViewController()->present(std::move(owned), false), nullptr);
        dispatch::manualClock().advance(1);
        dispatch::drain();
        auto* on = ui::findControl<QCheckBox>(sheet->view(), QStringLiteral("share:workout"));
        auto* off = ui::findControl<QCheckBox>(sheet->view(), QStringLiteral("share:activeEnergyBurned"));
        ASSERT_TRUE(on && off);
        on->setChecked(true);
        dispatch::drain();
        const QImage picture = ui::renderImage(&window);
        if (screens) {
            picture.save(QString::fromStdString(
                (std::filesystem::path(screens) /
                 ("health-access-" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ".png"))
                    .string()));
        }
        const QColor theme = shell::themeColor();
        const QRect onMark = markArea(on, &window);
        const QRect offMark = markArea(off, &window);
        ASSERT_TRUE(window.rect().contains(onMark) && window.rect().contains(offMark));
        EXPECT_GT(plimset::test::pixelsLike(picture, onMark, theme, 30), onMark.width() * onMark.height() / 4)
            << "the disc is filled in the theme colour";
        EXPECT_GT(plimset::test::pixelsLike(picture, onMark, Qt::white, 40), 10) << "a white check mark in it";
        EXPECT_EQ(plimset::test::pixelsLike(picture, offMark, Qt::white, 40), 0) << "no check mark when off";
        EXPECT_LT(plimset::test::pixelsLike(picture, offMark, theme, 30), 4) << "an empty ring when off";
        // The mark is a tick, not a white dot or a ring: white in the lower left and the upper right quarters of
        // the disc, none in its upper left.
        const QPoint c = onMark.center();
        const int q = onMark.width() / 4;
        EXPECT_GT(plimset::test::pixelsLike(picture, QRect(c.x() - q, c.y(), q, q), Qt::white, 60), 0);
        EXPECT_GT(plimset::test::pixelsLike(picture, QRect(c.x() + 1, c.y() - q, q, q), Qt::white, 60), 0);
        EXPECT_EQ(plimset::test::pixelsLike(picture, QRect(c.x() - q, c.y() - q, q - 1, q - 1), Qt::white, 60), 0);
        window.rootViewController()->dismiss(false);
        ui::flushDeferredDeletes();
    }
}

}  // namespace
