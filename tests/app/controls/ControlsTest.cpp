// The shared controls, checked through what they draw, store and report.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>

#include "TestEnvironment.h"
#include "controls/BorderButton.h"
#include "controls/CellAnimator.h"
#include "controls/CircleButton.h"
#include "controls/ConfettiRefresh.h"
#include "controls/ConfettiView.h"
#include "controls/DiagonalLineView.h"
#include "controls/GradientView.h"
#include "controls/HapticManager.h"
#include "controls/IntrinsicTableView.h"
#include "controls/MulticastDelegate.h"
#include "controls/NibLoadable.h"
#include "controls/PushUpButtonView.h"
#include "controls/ShimmerAnimationLayer.h"
#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "controls/ViewTransformEffect.h"
#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "model/Preferences.h"
#include "ui/Animator.h"
#include "ui/Haptics.h"
#include "ui/Resources.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace testing_names {
// Types in a namespace, and a template, check that identifiers drop both the namespace and the
// template arguments.
struct PushUpSet : shell::SelfIdentifiable<PushUpSet> {};
template <class T>
struct LeaderboardRowCell : shell::SelfIdentifiable<LeaderboardRowCell<T>> {};
}  // namespace testing_names
// At global scope, with no namespace to strip.
struct Workout : shell::SelfIdentifiable<Workout> {};

namespace {

using shell::PushUpButtonView;

TEST(SelfIdentifiable, EveryIdentifierIsTheUnqualifiedTypeName) {
    const std::vector<std::pair<QString, QString>> cases = {
        {Workout::identifier(), "Workout"},
        {testing_names::PushUpSet::identifier(), "PushUpSet"},
        {testing_names::LeaderboardRowCell<int>::identifier(), "LeaderboardRowCell"},
        {PushUpButtonView::identifier(), "PushUpButtonView"},
        {shell::ConfettiView::identifier(), "ConfettiView"},
        {shell::ConfettiRefresh::identifier(), "ConfettiRefresh"},
        {shell::CircleButton::identifier(), "CircleButton"},
        {shell::BorderButton::identifier(), "BorderButton"},
        {shell::ShimmerAnimationLayer::identifier(), "ShimmerAnimationLayer"},
        {shell::IntrinsicTableView::identifier(), "IntrinsicTableView"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Records the owner the nib factory was given, so the test can see what loadFromNib passed
// through; the QPointer reads null when no owner was given.
class DaySetRow : public QWidget, public shell::NibLoadable<DaySetRow> {
public:
    QPointer<QObject> ownerSeen;
};
class GoalProgressView : public QWidget, public shell::NibLoadable<GoalProgressView> {
public:
    // Loads its nib content while being built, so the content widget is already a child when the
    // view is first shown.
    GoalProgressView() { loadNibContent(); }
};

TEST(NibLoadable, OnlyTheFirstTopLevelObjectCountsAndContentFollowsItsView) {
    ui::Nib::registerNib("DaySetRow", [](QObject* owner) {
        std::vector<std::unique_ptr<QObject>> objects;
        auto row = std::make_unique<DaySetRow>();
        row->ownerSeen = owner;
        objects.push_back(std::move(row));
        // Second top-level object: loadFromNib must still return the DaySetRow that comes first.
        objects.push_back(std::make_unique<QObject>());  // an extra top-level object
        return objects;
    });
    auto plain = DaySetRow::loadFromNib();
    ASSERT_NE(plain, nullptr);
    // Loaded without an owner, the factory receives null.
    EXPECT_TRUE(plain->ownerSeen.isNull());
    QObject owner;
    EXPECT_EQ(DaySetRow::loadFromNib(&owner)->ownerSeen, &owner);

    ui::Nib::registerNib("GoalProgressView", [](QObject*) {
        std::vector<std::unique_ptr<QObject>> objects;
        objects.push_back(std::make_unique<QLabel>("goal"));
        return objects;
    });
    GoalProgressView view;
    view.show();
    // Exactly one label: the nib's single object became the view's content once.
    ASSERT_EQ(view.findChildren<QLabel*>().size(), 1);
    view.resize(300, 80);
    // The content keeps filling the view after a resize: 300 × 80 at the origin.
    EXPECT_EQ(view.findChild<QLabel*>()->geometry(), QRect(0, 0, 300, 80));
}

TEST(ColourAdjustment, ComponentsMoveByDeltaClampedAndAlphaStays) {
    struct Case {
        QColor in;
        double delta;
        QColor out;
    };
    // Each row shows one rule. White plus 0.1 and black minus 0.1 stay put (clamped to 1 and 0),
    // 0.05 − 0.1 clamps to 0 while 0.4 alpha is kept, and 255 → 1.0 − 0.1 = 0.9.
    const std::vector<Case> cases = {
        {QColor::fromRgbF(1, 1, 1, 1), 0.1, QColor::fromRgbF(1, 1, 1, 1)},
        {QColor::fromRgbF(0, 0, 0, 1), -0.1, QColor::fromRgbF(0, 0, 0, 1)},
        {QColor::fromRgbF(0.5f, 0.2f, 0.05f, 0.4f), -0.1, QColor::fromRgbF(0.4f, 0.1f, 0.0f, 0.4f)},
        {ui::rgb(255, 0, 79), -0.1, QColor::fromRgbF(0.9f, 0.0f, 79 / 255.0f - 0.1f, 1)},
        {ui::rgb(0, 94, 220), -0.03, QColor::fromRgbF(0.0f, 94 / 255.0f - 0.03f, 220 / 255.0f - 0.03f, 1)},
    };
    for (const auto& c : cases) {
        const QColor got = shell::adjusted(c.in, c.delta);
        EXPECT_NEAR(got.redF(), c.out.redF(), 1e-3) << c.in.name().toStdString();
        EXPECT_NEAR(got.greenF(), c.out.greenF(), 1e-3);
        EXPECT_NEAR(got.blueF(), c.out.blueF(), 1e-3);
        EXPECT_NEAR(got.alphaF(), c.out.alphaF(), 1e-3);
    }
    // An invalid colour comes back invalid, not as black.
    EXPECT_FALSE(shell::adjusted(QColor(), 0.1).isValid());
}

TEST(ViewHelpers, PinsSeparatorsRoundedImagesAndVisibleRows) {
    QWidget parent;
    parent.resize(200, 100);
    QWidget child(&parent);
    parent.show();  // a hidden widget hears of its resizes only when shown
    // Zero top and right offsets, the child 25 in from the left and 25 up from the bottom: on 200
    // × 100 that is x 25, width 175, height 75, and after the resize to 300 × 200 it is width 275,
    // height 175.
    shell::pinEdges(&child, &parent, 0, 25, -25, 0);
    EXPECT_EQ(child.geometry(), QRect(25, 0, 175, 75));
    parent.resize(300, 200);
    EXPECT_EQ(child.geometry(), QRect(25, 0, 275, 175));

    QWidget stackHost;
    auto* stack = new QVBoxLayout(&stackHost);
    std::vector<QWidget*> views;
    for (int i = 0; i < 3; ++i) {
        views.push_back(new QWidget);
        stack->addWidget(views.back());
    }
    shell::addSeparators(stack);
    // Run a second time, it adds none: one separator (tag 999) between each pair of views still
    // gives 5 items.
    shell::addSeparators(stack);
    ASSERT_EQ(stack->count(), 5);
    EXPECT_EQ(shell::tag(stack->itemAt(1)->widget()), 999);
    EXPECT_EQ(shell::tag(stack->itemAt(3)->widget()), 999);
    views[1]->hide();
    views[2]->hide();
    // With only one view left visible, the earlier separators are removed and none are added,
    // leaving the three views.
    shell::addSeparators(stack);
    EXPECT_EQ(stack->count(), 3) << "one visible view gets none";

    const QImage wide(40, 10, QImage::Format_ARGB32);
    // The 40 × 10 image comes back as a 180 × 180 square, whatever its own shape.
    EXPECT_EQ(shell::rounded(wide, 180, 180 / 5.7).size(), QSize(180, 180));
    EXPECT_TRUE(shell::rounded(QImage(), 180, 10).isNull());

    shell::IntrinsicTableView table;
    QStandardItemModel model(0, 1);
    table.setModel(&model);
    table.resize(200, 300);
    // With no rows, the index is invalid and counts as no row.
    EXPECT_FALSE(shell::isLastVisibleRow(&table, model.index(0, 0)));
    model.appendRow(new QStandardItem("a"));
    model.appendRow(new QStandardItem("b"));
    // Rows appended after setModel are measured once contentSizeChanged is called.
    table.contentSizeChanged();
    EXPECT_TRUE(shell::isLastVisibleRow(&table, model.index(1, 0)));
    EXPECT_FALSE(shell::isLastVisibleRow(&table, model.index(0, 0)));
    // The size hint is the full height of both rows plus the header and both frame edges, so the
    // table needs no scrolling.
    EXPECT_EQ(table.sizeHint().height(), table.rowHeight(0) + table.rowHeight(1) +
                                             table.horizontalHeader()->sizeHint().height() + 2 * table.frameWidth());
}

class Listener : public QObject {
public:
    // Virtual so the delegate list can call it through a Listener reference.
    virtual void heard() { ++count; }
    int count = 0;
};

TEST(MulticastDelegate, DelegatesAreHeldWeakly) {
    shell::MulticastDelegate<Listener> delegates;
    Listener kept;
    auto gone = std::make_unique<Listener>();
    delegates.add(&kept);
    // Adding the same listener twice keeps one entry, so it hears the call once.
    delegates.add(&kept);
    delegates.add(gone.get());
    // Destroying a listener drops it from the list instead of leaving a dangling pointer, so
    // count() is 1.
    gone.reset();
    delegates.invoke([](Listener& l) { l.heard(); });
    EXPECT_EQ(kept.count, 1);
    EXPECT_EQ(delegates.count(), 1u);
}

class CounterViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setup comes before sizing, so the layout below builds all the paths for a 200-point
        // view.
        view.setup();
        view.resize(200, 200);
        view.layoutIfNeeded();
    }
    // Dereferences the optional: each path must exist once the view is laid out.
    static QRectF bounds(const std::optional<QPainterPath>& p) { return p->boundingRect(); }
    PushUpButtonView view;
};

TEST_F(CounterViewTest, RingsSitWhereTheWidthUnitPutsThem) {
    // The themed ring width, against which every inset below is worked out.
    const double w = 13;
    struct Case {
        const char* path;
        QRectF rect;
        double expectedInset;
    };
    // The insets come from w alone, not from the view's size: the outline sits at w/9 = 1.444, the
    // arc's centre line at 24.194, the border at 24.194 − w/2 − 1.25w/2 = 9.569, and the picture
    // mask at 24.194 + w/2 = 30.694.
    const std::vector<Case> cases = {
        {"outline", bounds(view.outlinePath()), 1.444},
        {"border", bounds(view.borderPath()), 9.569},
        {"arc", bounds(view.themeColoredPath()), 100 - 75.806},
        {"mask", bounds(view.backgroundImageMaskPath()), 100 - 69.306},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.rect.left(), c.expectedInset, 1e-3) << c.path;
        EXPECT_NEAR(c.rect.top(), c.expectedInset, 1e-3) << c.path;
        EXPECT_NEAR(c.rect.width(), 200 - 2 * c.expectedInset, 1e-3) << c.path;
    }
    // The border ring (line 1.25 w) ends where the arc (line w) begins; the picture ends at the arc's inner edge.
    EXPECT_NEAR(9.569 + 1.25 * w / 2, 100 - 75.806 - w / 2, 1e-3);
    EXPECT_NEAR(100 - 75.806 + w / 2, 100 - 69.306, 1e-3);
    // The count label is half the width, centred (x 50 to 150), and 120 tall from y 40.
    EXPECT_EQ(view.repLabel->geometry(), QRect(50, 40, 100, 120));
    EXPECT_EQ(view.repLabel->text(), "0");
    // The picture view's mask is the same path the counter reports.
    EXPECT_EQ(view.backgroundImageView->maskPath()->boundingRect(), view.backgroundImageMaskPath()->boundingRect());
}

// Shown on a screen in the app's window, the count keeps its large white font (set in code before the counter is
// first shown), and a list's scroll bar beside it is the thin dark one.
// A screen of a counter over a long list.
class CounterOverAList final : public ui::ViewController {
public:
    PushUpButtonView* counter = nullptr;
    QListWidget* list = nullptr;

protected:
    void loadView() override {
        auto* view = new QWidget;
        // A style sheet around the counter, as a list's own sheet is around the rows it holds.
        view->setStyleSheet(QStringLiteral("QListWidget { background: black; }"));
        auto* layout = new QVBoxLayout(view);
        counter = new PushUpButtonView(view);
        // setup runs inside loadView, so the count's font is set before the window first shows the
        // counter.
        counter->setup();
        counter->setFixedSize(230, 230);
        layout->addWidget(counter);
        list = new QListWidget(view);
        for (int i = 0; i < 100; ++i) list->addItem(QString::number(i));
        layout->addWidget(list);
        setView(view);
    }
};

TEST(CounterInAWindow, TheCountIsLargeAndWhiteAndScrollBarsAreThin) {
    ui::Window window;
    auto owned = std::make_unique<CounterOverAList>();
    CounterOverAList* screen = owned.get();
    window.setRootViewController(std::move(owned));
    window.makeKeyAndVisible();
    dispatch::drain();
    QLabel* count = screen->counter->repLabel;
    // Text set after the window is shown must still use the counter's own font, not one the style
    // sheet brings.
    count->setText(QStringLiteral("12"));
    EXPECT_EQ(count->font().pixelSize(), PushUpButtonView::repLabelFont().pixelSize());
    const QImage drawn = count->grab().toImage();
    bool white = false;
    // Scans until one pure white pixel is found.
    for (int y = 0; y < drawn.height() && !white; ++y) {
        for (int x = 0; x < drawn.width() && !white; ++x) white = drawn.pixelColor(x, y) == QColor(Qt::white);
    }
    EXPECT_TRUE(white) << "the count is drawn in white";
    EXPECT_GT(screen->counter->repLabel->fittedPixelSize(), 60) << "drawn large, not in the default small font";
    QScrollBar* bar = screen->list->verticalScrollBar();
    // Polishing applies the style before the size hint is read; without it the default bar width
    // would be measured.
    bar->ensurePolished();
    EXPECT_EQ(bar->sizeHint().width(), 6) << "the thin bar";
}

TEST_F(CounterViewTest, ProgressDrawsAClockwiseArcFromTheTop) {
    const double r = 75.806;
    struct Case {
        double fraction;
        QPointF end;
    };
    // Clockwise on screen, where y grows down: a quarter ends at the right (100 + r, 100), a half
    // at the bottom, and a full turn back at the top.
    for (const Case& c : std::vector<Case>{{0.25, {100 + r, 100}}, {0.5, {100, 100 + r}}, {1.0, {100, 100 - r}}}) {
        view.setProgress(c.fraction);
        const QPainterPath& arc = *view.themeColoredPath();
        EXPECT_NEAR(arc.pointAtPercent(0).x(), 100, 1e-3) << c.fraction;
        EXPECT_NEAR(arc.pointAtPercent(0).y(), 100 - r, 1e-3) << c.fraction;
        EXPECT_NEAR(arc.pointAtPercent(1).x(), c.end.x(), 1e-3) << c.fraction;
        EXPECT_NEAR(arc.pointAtPercent(1).y(), c.end.y(), 1e-3) << c.fraction;
    }
    view.setProgress(0.25);
    // A quarter ring: the midpoint lies top right.
    const QPointF mid = view.themeColoredPath()->pointAtPercent(0.5);
    EXPECT_GT(mid.x(), 100);
    EXPECT_LT(mid.y(), 100);
}

TEST_F(CounterViewTest, PathsAreComputedOnceForUnchangedBoundsAndAgainForANewWidth) {
    // The count after SetUp's one layout; repeated layouts at the same size and a progress change
    // must not rebuild paths.
    const int once = view.pathComputations();
    view.layoutSubviews();
    view.layoutSubviews();
    EXPECT_EQ(view.pathComputations(), once);
    view.setProgress(0.25);
    EXPECT_EQ(view.pathComputations(), once);
    view.setThemedBorderWidth(4);
    // A new ring width rebuilds the paths once, and the outline inset becomes 4/9 instead of 13/9.
    EXPECT_EQ(view.pathComputations(), once + 1);
    EXPECT_NEAR(view.outlinePath()->boundingRect().left(), 4.0 / 9, 1e-6);
    view.resize(100, 100);
    view.layoutIfNeeded();
    // A new size rebuilds them again.
    EXPECT_EQ(view.pathComputations(), once + 2);
}

TEST_F(CounterViewTest, ExtraTextIsReplacedNotStacked) {
    view.setExtraText("Set 1");
    // The second text replaces the first in the one label named "extraLabel" and becomes the
    // accessible name.
    view.setExtraText("Set 2");
    const auto labels = view.findChildren<QLabel*>("extraLabel");
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), "Set 2");
    EXPECT_EQ(view.accessibleName(), "Set 2");
    // The extra label ends 20 points below the top of the count label, so the two overlap, and
    // both have the same width.
    EXPECT_EQ(labels.front()->geometry().bottom() + 1, view.repLabel->geometry().top() + 20);
    EXPECT_EQ(labels.front()->width(), view.repLabel->width());
}

TEST_F(CounterViewTest, FontsFallBackToTheBoldSystemFont) {
    EXPECT_EQ(PushUpButtonView::repLabelFont().pixelSize(), 135);
    EXPECT_EQ(view.repLabel->font().pixelSize(), 135);
    // Outside a window the second size, 120, is the one applied.
    view.setRepLabelFont(80, 120);
    EXPECT_EQ(view.repLabel->font().pixelSize(), 120) << "not in a window";
    // The border starts in the current theme colour.
    EXPECT_EQ(view.borderColor(), shell::themeColor());
}

// A 200-point counter in a host of its size, drawn as the window draws it.
class HostedCounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(200, 200);
        counter = new PushUpButtonView(&host);
        counter->setup();
        counter->setGeometry(0, 0, 200, 200);
        counter->layoutIfNeeded();
    }
    // Puts the theme back to blue so later tests start from the same colour.
    void TearDown() override { setTheme(ColorTheme::blue); }
    QImage drawn() {
        QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        // DrawChildren draws the counter along with the host, onto the black fill.
        host.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }
    // The colour at the top of the ring, for a counter drawn at `scale` (ring radius 75.806 at scale 1).
    QColor ringTop(double scale = 1.0) { return drawn().pixelColor(100, qRound(100 - 75.806 * scale)); }
    static void setTheme(ColorTheme theme) {
        // Stores the theme and posts the change notification that counters listen for; the check
        // in the next test needs both.
        Preferences::shared().setString(theme.rawValue(), Preferences::PreferenceType::themeColor);
        core::NotificationCenter::defaultCenter().post(shell::themeColorChange, nullptr, {});
    }

    QWidget host;
    PushUpButtonView* counter = nullptr;
};

TEST_F(HostedCounterTest, AScaleIsDrawnWithoutLayingTheCounterOut) {
    const int paths = counter->pathComputations();
    const QRect frame = counter->geometry();
    const QRect label = counter->repLabel->geometry();
    const QColor ring = shell::themeColor();
    ASSERT_EQ(ringTop(), ring);
    // Scales go down, up, back to 1 and down again, so a scale is checked after each kind of
    // change.
    for (double scale : {0.8, 0.9, 0.75, 1.0, 0.8}) {
        counter->setScale(scale);
        const QImage image = drawn();
        EXPECT_EQ(image.pixelColor(100, qRound(100 - 75.806 * scale)), ring) << scale;
        if (scale < 0.95) {
            // y 24 is the top of the full-size ring (100 − 75.806 rounded), which a smaller
            // drawing no longer covers.
            EXPECT_NE(image.pixelColor(100, 24), ring) << "the full-size ring is gone at " << scale;
        }
        // The disc's edge moves in with the scale: beyond it the host's black (the shadow aside) shows.
        if (scale < 1) {
            // At scale 0.8 the disc edge is at 100 − 79.2, so y 21 − 2 = 19 sits just outside it
            // and must be near black.
            EXPECT_LT(qGray(image.pixel(100, qRound(100 - 99 * scale) - 2)), 40) << scale;
        }
    }
    EXPECT_EQ(counter->pathComputations(), paths) << "no path is rebuilt for a scale";
    EXPECT_EQ(counter->geometry(), frame);
    EXPECT_EQ(counter->repLabel->geometry(), label);
    // Several scale changes produce a single shadow render.
    EXPECT_EQ(counter->transformEffect()->shadowRenders(), 1) << "the shadow is made once for the size";
    // Saves a picture only when the render directory variable is set and not empty.
    if (const char* dir = std::getenv("PLIMSET_RENDER_DIR"); dir && *dir) {
        counter->setScale(0.8);
        drawn().save(QString::fromUtf8(dir) + "/counter-scale-0.8.png");
    }
}

TEST_F(HostedCounterTest, TheRingFollowsAThemeChangeUnlessAHostChoseItsColour) {
    struct Case {
        const char* name;
        std::optional<QColor> hostColour;  // set by the host before the change
        bool follows;
    };
    // A host that sets the very colour of the current theme still follows later theme changes,
    // while any other colour is kept.
    const Case cases[] = {
        {"the ring as made", std::nullopt, true},
        {"a host set the theme colour", shell::themeColor(), true},
        {"a host set white", QColor(Qt::white), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setTheme(ColorTheme::blue);
        auto* own = new PushUpButtonView(&host);
        own->setup();
        own->setGeometry(0, 0, 200, 200);
        own->layoutIfNeeded();
        // Raised above the fixture's counter at the same place, so ringTop reads this counter's
        // ring.
        own->raise();
        if (c.hostColour) own->setBorderColor(*c.hostColour);
        const QColor before = ringTop();
        setTheme(ColorTheme::teal);
        const QColor teal = shell::qColor(ColorTheme(ColorTheme::teal).color());
        EXPECT_EQ(own->borderColor(), c.follows ? teal : before);
        EXPECT_EQ(ringTop(), c.follows ? teal : before);
        // Deleted so the next case starts with only the fixture's counter in the host.
        delete own;
    }
    setTheme(ColorTheme::pink);
    PushUpButtonView later;
    // A counter made after the change reads the stored theme when it is built.
    EXPECT_EQ(later.borderColor(), shell::qColor(ColorTheme(ColorTheme::pink).color()))
        << "a counter made after a change starts in the new colour";
}

TEST(ThemeColour, OneConversionForEveryTheme) {
    for (const ColorTheme theme : ColorTheme::allCases()) {
        const RGBAColor c = theme.color();
        EXPECT_EQ(shell::qColor(c), QColor(c.red, c.green, c.blue, c.alpha)) << theme.rawValue();
    }
    // Alpha passes through as is: 4 stays 4.
    EXPECT_EQ(shell::qColor(RGBAColor{1, 2, 3, 4}).alpha(), 4);
}

TEST(GradientView, ItsLayerIsAGradientThatFillsIt) {
    shell::GradientView view;
    view.resize(40, 100);
    view.show();  // a shown view gets its resizes at once
    ASSERT_NE(view.layer(), nullptr);
    EXPECT_EQ(dynamic_cast<ui::GradientLayer*>(view.layer()), view.layer());
    EXPECT_EQ(view.layer()->parentWidget(), &view);
    EXPECT_EQ(view.layer()->geometry(), view.rect());
    EXPECT_TRUE(view.layer()->colors().empty()) << "nothing is drawn until colours are set";
    EXPECT_EQ(view.layer()->startPoint(), QPointF(0.5, 0));
    EXPECT_EQ(view.layer()->endPoint(), QPointF(0.5, 1));
    view.resize(60, 30);
    EXPECT_EQ(view.layer()->geometry(), view.rect());
    auto* child = new QWidget(&view);
    child->raise();
    // Lowered to index 0 among the children, so it is drawn beneath the subviews.
    view.layer()->lower();
    EXPECT_EQ(view.children().indexOf(view.layer()), 0) << "beneath the subviews";

    view.layer()->setColors({Qt::red, Qt::blue});
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With the child deleted, only the gradient is drawn: red at the top row (start point y 0),
    // blue at the bottom row (end point y 1).
    delete child;
    view.render(&image);
    EXPECT_GT(image.pixelColor(30, 0).red(), 200);
    EXPECT_GT(image.pixelColor(30, 29).blue(), 200);
}

TEST(DiagonalLineView, TheRightHalfIsLaidOutAgainButItsShadowPathIsNot) {
    shell::DiagonalLineView view;
    EXPECT_EQ(view.rightView, nullptr);
    // The right half and its settings only appear here, not in the constructor.
    view.awakeFromNib();
    ASSERT_NE(view.rightView, nullptr);
    EXPECT_EQ(view.fakeView, nullptr);
    EXPECT_EQ(view.backgroundColor(), shell::themeColor());
    EXPECT_EQ(view.rightView->palette().color(QPalette::Window), QColor::fromRgbF(0, 0, 0, 0.56f));
    EXPECT_DOUBLE_EQ(view.rightViewShadow().opacity, 0.2);
    EXPECT_DOUBLE_EQ(view.rightViewShadow().radius, 15);
    const QRectF shadowAtCreation = view.rightViewShadow().path.boundingRect();
    // The shadow path is taken when the right view has no size yet, so it starts empty.
    EXPECT_EQ(shadowAtCreation, QRectF()) << "the right view had no size yet";

    struct Case {
        QSize size;
        QRect right;
    };
    // The right half starts at width − width/2 in integer steps: 200 gives x 100, width 100; 81
    // gives x 41, width 40, with a left margin of 40.
    for (const Case& c : {Case{{200, 40}, {100, 0, 100, 40}}, Case{{81, 10}, {41, 0, 40, 10}}}) {
        view.resize(c.size);
        view.show();  // a shown view gets its resizes at once
        EXPECT_EQ(view.rightView->geometry(), c.right) << c.size.width();
        EXPECT_EQ(view.rightView->contentsMargins().left(), c.size.width() / 2) << c.size.width();
        // Layout moves the right half but keeps the shadow path from creation.
        EXPECT_EQ(view.rightViewShadow().path.boundingRect(), shadowAtCreation) << "not renewed at layout";
        EXPECT_EQ(view.transform(), QTransform().rotate(45));
    }
}

TEST(ConfettiView, IntensityRebuildsCellsOnlyWhenItChanges) {
    shell::ConfettiView view(QRect(0, 0, 390, 844));
    // Five cells, one for each default colour.
    ASSERT_EQ(view.emitter()->cells().size(), 5u);
    EXPECT_DOUBLE_EQ(view.emitter()->cells()[0].birthRate, 3.0);
    view.setIntensity(1.1f);
    const auto& cells = view.emitter()->cells();
    ASSERT_EQ(cells.size(), 5u);
    const double i = double(1.1f);
    for (size_t k = 0; k < cells.size(); ++k) {
        // The birth rate is 6 × 1.1 = 6.6; the other rates are likewise scaled by the intensity,
        // while the angles and the scale range stay fixed.
        EXPECT_NEAR(cells[k].birthRate, 6.6, 1e-5);
        EXPECT_NEAR(cells[k].lifetime, 14 * i, 1e-9);
        EXPECT_NEAR(cells[k].velocity, 350 * i, 1e-9);
        EXPECT_NEAR(cells[k].velocityRange, 80 * i, 1e-9);
        EXPECT_DOUBLE_EQ(cells[k].emissionLongitude, M_PI);
        EXPECT_DOUBLE_EQ(cells[k].emissionRange, M_PI / 4);
        EXPECT_NEAR(cells[k].spin, 3.5 * i, 1e-9);
        EXPECT_NEAR(cells[k].spinRange, 4 * i, 1e-9);
        EXPECT_DOUBLE_EQ(cells[k].scaleRange, 0.3);
        EXPECT_NEAR(cells[k].scaleSpeed, -0.1 * i, 1e-9);
        EXPECT_EQ(cells[k].color, shell::ConfettiView::defaultColors()[k]);
        EXPECT_FALSE(cells[k].contents.isNull());
    }
    view.emitter()->setCells({});
    // The cells were emptied by hand, so an unchanged intensity leaving them empty shows nothing
    // was rebuilt.
    view.setIntensity(1.1f);
    EXPECT_TRUE(view.emitter()->cells().empty()) << "the same intensity rebuilds nothing";
    // The emitter is a one-point line across the top, centred at 390 / 2 = 195.
    EXPECT_EQ(view.emitter()->position(), QPointF(195, 0));
    EXPECT_EQ(view.emitter()->emitterSize(), QSizeF(390, 1));
}

TEST(ConfettiView, OnlyAStartedViewEmitsAndPiecesFinishAfterAStop) {
    shell::ConfettiView view(QRect(0, 0, 390, 844));
    view.setIntensity(1.1f);
    // Time passing before startConfetti produces no pieces.
    dispatch::manualClock().advance(2);
    EXPECT_EQ(view.emitter()->particleCount(), 0);
    view.startConfetti();
    EXPECT_DOUBLE_EQ(view.emitter()->birthRate(), 1);
    dispatch::manualClock().advance(1);
    // Five cells at 6.6 a second with an emitter rate of 1 give about 33 pieces in one second.
    EXPECT_NEAR(view.emitter()->particleCount(), 33, 5);
    view.stopConfetti();
    const int inFlight = view.emitter()->particleCount();
    dispatch::manualClock().advance(1);
    // Stopping ends new births but keeps pieces in flight; the later 20 seconds exceed their 14 ×
    // 1.1 = 15.4 s lifetime, so all are gone.
    EXPECT_EQ(view.emitter()->particleCount(), inFlight);
    dispatch::manualClock().advance(20);
    EXPECT_EQ(view.emitter()->particleCount(), 0);
}

TEST(ConfettiRefresh, PullProgressSizesTurnsAndTicks) {
    struct Case {
        double pull;
        double height;
        double rotation;
        int ticks;
    };
    // The rows fit a fraction p = pull / 250 clamped to 0…1: height 0.18 × pull up to 45 (125 →
    // 22.5, 50 → 9, 400 → 45), rotation (1 − p) × sin(−4π(1 − p)), and one tick once p reaches a
    // half.
    const std::vector<Case> cases = {
        {0, 0, 0, 0},
        {-10, 0, 0, 0},  // list at rest above the top
        {125, 22.5, 0.5 * std::sin(-2 * M_PI), 1},
        {50, 9, 0.8 * std::sin(-3.2 * M_PI), 0},
        {400, 45, 0, 1},
    };
    QWidget list;
    list.resize(390, 600);
    shell::ConfettiRefresh refresh(&list);
    // Before any pull the confetti height is 25.
    EXPECT_DOUBLE_EQ(refresh.confettiHeight(), 25);
    for (const Case& c : cases) {
        ui::Haptics::clearRecorded();
        // A negative y puts the control above the list's top by the pull distance.
        refresh.setGeometry(0, static_cast<int>(-std::round(c.pull)), 390, 60);
        refresh.updatePullProgress();
        // Moves the clock past the throttle so a pending tick has fired before the count is
        // checked.
        dispatch::manualClock().advance(0.2);  // past the throttle interval
        EXPECT_NEAR(refresh.confettiHeight(), c.height, 0.3) << c.pull;
        EXPECT_NEAR(refresh.rotation(), c.rotation, 1e-6) << c.pull;
        EXPECT_EQ(ui::Haptics::recorded().size(), static_cast<size_t>(c.ticks)) << c.pull;
        EXPECT_NEAR(refresh.confettiImageView()->height(), c.height, 1.0) << c.pull;
    }
    // A long pull past half way ticks at most every 0.1 s, the last tick 0.1 s after the last scroll.
    ui::Haptics::clearRecorded();
    // Ten scrolls 0.02 s apart, all past half way, span about 0.2 s, so throttling to 0.1 s allows
    // at most three ticks.
    for (int i = 0; i < 10; ++i) {
        refresh.setGeometry(0, -200 - i, 390, 60);
        refresh.updatePullProgress();
        dispatch::manualClock().advance(0.02);
    }
    EXPECT_LE(ui::Haptics::recorded().size(), 3u);
    const auto before = ui::Haptics::recorded().size();
    // One more tick fires 0.1 s after the last scroll.
    dispatch::manualClock().advance(0.1);
    EXPECT_EQ(ui::Haptics::recorded().size(), before + 1);
}

TEST(Shimmer, LayersSweepForeverAndOneStopRemovesThemAll) {
    QWidget cell;
    cell.resize(300, 60);
    QLabel other(&cell);
    auto* a = new shell::ShimmerAnimationLayer(cell.rect(), &cell);
    // Made with an empty rect it still gets the 8-point corner.
    auto* b = new shell::ShimmerAnimationLayer(QRect(), &cell);
    EXPECT_DOUBLE_EQ(b->cornerRadius(), 8);
    EXPECT_EQ(a->startPoint(), QPointF(0, 1));
    EXPECT_EQ(a->endPoint(), QPointF(1, 1));
    EXPECT_EQ(a->locations(), (std::vector<double>{0, 0.5, 1}));
    EXPECT_NEAR(a->colors()[1].alphaF(), 0.6, 1e-3);
    ui::Animator::clearRecorded();
    a->startAnimation();
    // Starting twice records two animations, and the second one is checked.
    a->startAnimation();
    ASSERT_EQ(ui::Animator::recorded().size(), 2u);
    EXPECT_EQ(ui::Animator::recorded()[1].key, "locations");
    // The recorded repeat count is 0, yet after 1.5 sweeps the test expects the layer to be still
    // animating.
    EXPECT_EQ(ui::Animator::recorded()[1].repeatCount, 0);
    EXPECT_DOUBLE_EQ(ui::Animator::recorded()[1].duration, 2.0);
    dispatch::manualClock().advance(3.0);  // one and a half sweeps
    ASSERT_EQ(a->locations().size(), 3u);
    EXPECT_NEAR(a->locations()[0], 0.0, 0.05);
    EXPECT_NEAR(a->locations()[2], 2.0, 0.05);
    EXPECT_TRUE(ui::Animator::isAnimating(a, "locations"));
    // Removes every shimmer layer and stops its animation, leaving the label as the cell's only
    // child.
    shell::stopShimmer(&cell);
    for (QObject* child : cell.children()) EXPECT_EQ(dynamic_cast<shell::ShimmerAnimationLayer*>(child), nullptr);
    EXPECT_EQ(cell.children().size(), 1);
    EXPECT_EQ(other.parent(), &cell);
    EXPECT_EQ(ui::Animator::runningCount(), 0);
    QWidget empty;
    // A widget with no shimmer layers must be handled without failing.
    shell::stopShimmer(&empty);
}

TEST(CircleButton, FillFollowsThePressAndTheCornerIsHalfTheWidth) {
    shell::CircleButton button;
    button.color = Qt::red;
    button.resize(120, 60);
    // 120 wide gives a corner of 60, half the width.
    EXPECT_DOUBLE_EQ(button.cornerRadius(), 60);
    button.setHighlighted(false);
    EXPECT_EQ(button.backgroundColor(), QColor(Qt::red));
    button.setHighlighted(true);
    EXPECT_FALSE(button.backgroundColor().has_value()) << "no highlighted colour: no fill while pressed";
    // Set after the highlighted check above, so that check saw no highlighted colour.
    button.highlightedColor = shell::adjusted(QColor(Qt::red), -0.1);

    // The pressed and released signals switch the fill between the highlighted colour and the
    // plain one.
    button.setDown(false);
    button.pressed();
    EXPECT_EQ(button.backgroundColor(), button.highlightedColor);
    button.released();
    EXPECT_EQ(button.backgroundColor(), QColor(Qt::red));
}

TEST(BorderButton, BorderAndFillFollowThePress) {
    shell::BorderButton button(Qt::white, Qt::gray);
    button.setBackgroundColor(QColor(0, 0, 255, 128));
    // Highlighting sets the fill alpha to 0.8 and plain sets it to 1.0, whatever alpha the fill
    // had when set (here 128).
    button.setHighlighted(true);
    EXPECT_NEAR(button.backgroundColor()->alphaF(), 0.8, 1e-3);
    EXPECT_EQ(button.layerBorderColor(), QColor(Qt::gray));
    button.setHighlighted(false);
    EXPECT_NEAR(button.backgroundColor()->alphaF(), 1.0, 1e-3);
    EXPECT_EQ(button.layerBorderColor(), QColor(Qt::white));
    // A new border colour shows without a state change.
    button.setBorderColor(Qt::green);
    EXPECT_EQ(button.layerBorderColor(), QColor(Qt::green)) << "at once";
    EXPECT_DOUBLE_EQ(button.fontSize(), 20);
    EXPECT_EQ(button.titleFont().pixelSize(), 20);
}

TEST(HapticManager, SharedGeneratorsPlayTheirStyles) {
    ui::Haptics::clearRecorded();
    auto& h = shell::HapticManager::shared();
    // shared() returns the same object each time.
    EXPECT_EQ(&h, &shell::HapticManager::shared());
    h.impactGenerator.impactOccurred();
    h.softImpactGenerator.impactOccurred();
    h.generator.notificationOccurred(ui::NotificationFeedbackGenerator::Type::success);
    // The heavy generator, the soft one (light) and a success notification, recorded in the order
    // played.
    EXPECT_EQ(ui::Haptics::recorded(), (QStringList{"impact:heavy", "impact:light", "notification:success"}));
}

// Renders what a person sees, into $PLIMSET_RENDER_DIR when set (else a temporary folder).
TEST(Rendering, CounterButtonAndConfettiRender) {
    plimset::test::TemporaryFolder temp;
    const char* env = std::getenv("PLIMSET_RENDER_DIR");
    // Pictures go to the render directory variable when it is set and not empty, else to the
    // test's temporary folder.
    const std::filesystem::path dir = env && *env ? std::filesystem::path(env) : temp.path();
    for (double progress : {0.25, 1.0}) {
        QWidget screen;
        screen.setAutoFillBackground(true);
        QPalette p = screen.palette();
        p.setColor(QPalette::Window, ui::rgb(0, 18, 41));
        screen.setPalette(p);
        screen.resize(390, 844);
        auto* counter = new PushUpButtonView(&screen);
        counter->setup();
        counter->setGeometry(45, 200, 300, 300);
        counter->repLabel->setText(progress < 1 ? "12" : "48");
        counter->setExtraText(progress < 1 ? "Set 2" : "Goal!");
        counter->layoutIfNeeded();  // hosts set the fraction after layout
        counter->setProgress(progress);
        const auto path = dir / (progress < 1 ? "counter-0.25.png" : "counter-1.0.png");
        ASSERT_TRUE(ui::renderToPng(&screen, path));
        const QImage img(QString::fromStdString(path.string()));
        // The arc's colour shows to the right of the top, and (at 0.25) not to the left.
        const int d = 89;  // the arc's radius (125.8 on a 300-point counter) at 45 degrees
        const QColor right = img.pixelColor(45 + 150 + d, 200 + 150 - d);
        const QColor left = img.pixelColor(45 + 150 - d, 200 + 150 - d);
        EXPECT_EQ(right, shell::themeColor()) << progress;
        // At a quarter the arc covers only the top right, so the top-left sample shows no theme
        // colour.
        if (progress < 1)
            EXPECT_NE(left, shell::themeColor());
        else
            EXPECT_EQ(left, shell::themeColor());
    }
    {
        QWidget screen;
        screen.resize(390, 300);
        screen.setAutoFillBackground(true);
        QPalette p = screen.palette();
        p.setColor(QPalette::Window, ui::rgb(0, 18, 41));
        screen.setPalette(p);
        auto* stop = new shell::CircleButton(&screen);
        stop->color = ui::rgb(255, 0, 79);
        // Pressed, the stop button is 0.1 darker than its red.
        stop->highlightedColor = shell::adjusted(*stop->color, -0.1);
        stop->setHighlighted(false);
        stop->setText("Stop");
        stop->setFont(ui::boldSystemFont(20));
        stop->setGeometry(145, 40, 100, 100);
        auto* border =
            new shell::BorderButton(shell::themeColor(), shell::adjusted(shell::themeColor(), -0.3), &screen);
        border->setText("Done");
        border->setBackgroundColor(Qt::white);
        border->setBorderWidth(1);
        border->setGeometry(45, 190, 300, 56);
        ASSERT_TRUE(ui::renderToPng(&screen, dir / "buttons.png"));
        const QImage img(QString::fromStdString((dir / "buttons.png").string()));
        EXPECT_EQ(img.pixelColor(2, 2), ui::rgb(0, 18, 41)) << "the screen's navy in the corner";
        // A point 8 below the button's top at its centre, inside the round fill.
        EXPECT_EQ(img.pixelColor(145 + 50, 40 + 8), ui::rgb(255, 0, 79)) << "the stop button's red fill";
        // A point inside the done button's white fill, clear of its 1-point border.
        EXPECT_EQ(img.pixelColor(45 + 20, 190 + 28), QColor(Qt::white)) << "the done button's white fill";
    }
    {
        QWidget screen;
        screen.resize(390, 844);
        screen.setAutoFillBackground(true);
        QPalette p = screen.palette();
        p.setColor(QPalette::Window, ui::rgb(0, 18, 41));
        screen.setPalette(p);
        auto* confetti = new shell::ConfettiView(QRect(0, 0, 390, 844), &screen);
        confetti->setIntensity(0.8f);
        confetti->startConfetti();
        // Five cells at 6 × 0.8 = 4.8 a second give about 36 pieces after 1.5 s.
        dispatch::manualClock().advance(1.5);
        ASSERT_TRUE(ui::renderToPng(&screen, dir / "confetti.png"));
        EXPECT_GT(confetti->emitter()->particleCount(), 20);
        // The pieces show: pixels other than the navy, across the screen.
        const QImage img(QString::fromStdString((dir / "confetti.png").string()));
        int coloured = 0;
        // Sampling every fourth pixel in both directions keeps the scan short while still covering
        // the whole screen.
        for (int y = 0; y < img.height(); y += 4) {
            for (int x = 0; x < img.width(); x += 4) {
                if (img.pixelColor(x, y) != ui::rgb(0, 18, 41)) ++coloured;
            }
        }
        EXPECT_GT(coloured, 20);
    }
}

}  // namespace
