/*
 * Shows one adopted page at a time in a stacked widget, with a row of dots beneath it whose count
 * and current dot come from the data source. Pages become owned children, and their views join the
 * stack at adoption or when the view loads, whichever is later. Drags, arrow keys and dot clicks
 * all go through moveForward and moveBack. Those ask the data source for the neighbouring page and
 * show it with setViewController, which switches the stack, runs the appearance transitions while
 * on screen and refreshes the dots.
 */
#include "onboarding/screens/PageViewController.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace onboarding {

// A drag of at least this many points across the page turns it.
constexpr int kPageTurnDistance = 40;

// The dots. A click on a dot turns towards its page; a click beside the dots, one page that way.
class PageViewController::Indicator : public QWidget {
public:
    Indicator(QWidget* parent, std::function<void(int)> clicked) : QWidget(parent), clicked_(std::move(clicked)) {
        setObjectName("pageControl");
        setFixedHeight(28);
        setCursor(Qt::PointingHandCursor);
    }
    void set(int count, int index) {
        count_ = count;
        index_ = index;
        update();
    }
    // The page a click at `x` asks for: the dot under it, or the next dot on that side of the current one.
    int pageAt(double x) const {
        const double left = firstDotX();
        for (int i = 0; i < count_; ++i) {
            // Each dot's hit area is its own width plus half a gap on each side, so neighbouring
            // areas meet without overlapping. Example: a width of 100 with 3 dots gives a row 42
            // wide starting at x = 29, and dot 1 then covers 41.5 up to 58.5.
            const double start = left + i * (kDot + kGap) - kGap / 2;
            if (x >= start && x < start + kDot + kGap) return i;
        }
        // A click outside every hit area counts as one step towards its side of the current dot.
        // With the row above and dot 1 current, x = 10 gives 0 and x = 90 gives 2. The result can
        // fall outside the pages, so the caller clamps it.
        return x < left + index_ * (kDot + kGap) ? index_ - 1 : index_ + 1;
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || count_ == 0) return;
        // Clamping turns a click past either end into the first or last page, and a click on the
        // current dot asks for nothing.
        const int page = std::clamp(pageAt(event->position().x()), 0, count_ - 1);
        if (page != index_ && clicked_) clicked_(page);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const PageControlAppearance& look = PageControlAppearance::shared();
        painter.fillRect(rect(), look.backgroundColor);
        double x = firstDotX();
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < count_; ++i) {
            painter.setBrush(i == index_ ? look.currentPageIndicatorTintColor : look.pageIndicatorTintColor);
            painter.drawEllipse(QRectF(x, (height() - kDot) / 2, kDot, kDot));
            x += kDot + kGap;
        }
    }

private:
    static constexpr double kDot = 8, kGap = 9;
    double firstDotX() const { return (width() - (count_ * kDot + std::max(0, count_ - 1) * kGap)) / 2; }

    std::function<void(int)> clicked_;
    int count_ = 0;
    int index_ = 0;
};

PageControlAppearance& PageControlAppearance::shared() {
    static PageControlAppearance appearance;
    return appearance;
}

PageViewController::PageViewController() = default;
PageViewController::~PageViewController() = default;

void PageViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName("pageViewController");
    root->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(root);
    layout->addWidget(stack_, 1);
    indicator_ = new Indicator(root, [this](int page) { moveTowards(page); });
    // The dots take no focus of their own: the arrows turn the pages wherever the focus is in the pager, whose
    // stop the dots' keys are.
    indicator_->setFocusProxy(root);
    layout->addWidget(indicator_);
    root->installEventFilter(this);
    setView(root);
    // Pages adopted before the view existed had no stack to join, so their views are added here,
    // and a page set as current beforehand is shown.
    for (ui::ViewController* page : children()) stack_->addWidget(page->view());
    if (current_) stack_->setCurrentWidget(current_->view());
    updateIndicator();
}

std::vector<ui::ViewController*> PageViewController::adoptPages(
    std::vector<std::unique_ptr<ui::ViewController>> pages) {
    std::vector<ui::ViewController*> adopted;
    for (auto& page : pages) {
        // Null entries are skipped, so the returned list can be shorter than the one passed in.
        if (!page) continue;
        ui::ViewController* raw = addChild(std::move(page));
        raw->view()->installEventFilter(this);
        if (stack_) stack_->addWidget(raw->view());
        adopted.push_back(raw);
    }
    return adopted;
}

std::vector<ui::ViewController*> PageViewController::childrenForAppearance() const {
    if (current_) return {current_};
    return {};
}

void PageViewController::setViewController(ui::ViewController* page, Direction /*direction*/, bool animated,
                                           std::function<void()> completion) {
    const auto& pages = children();
    // A page this pager did not adopt is ignored, and its completion does not run.
    if (page == nullptr || std::find(pages.begin(), pages.end(), page) == pages.end()) return;
    ui::ViewController* previous = current_;
    if (previous != page) {
        // Transitions run only while the pager itself is on screen. Both pages begin before the
        // stack switches and end after it, so the old page is told it is disappearing while the
        // new one appears.
        const bool onScreen = isAppeared();
        if (onScreen && previous) previous->beginAppearanceTransition(false, animated);
        if (onScreen) page->beginAppearanceTransition(true, animated);
        current_ = page;
        if (stack_) stack_->setCurrentWidget(page->view());
        if (onScreen && previous) previous->endAppearanceTransition();
        if (onScreen) page->endAppearanceTransition();
    }
    // The dots refresh and the completion runs even when the page was already the shown one.
    updateIndicator();
    if (completion) completion();
}

std::vector<ui::ViewController*> PageViewController::viewControllers() const {
    if (current_) return {current_};
    return {};
}

void PageViewController::setDataSource(PageViewControllerDataSource* dataSource) {
    dataSource_ = dataSource;
    updateIndicator();
}

bool PageViewController::moveForward() {
    if (!dataSource_ || !current_) return false;
    ui::ViewController* next = dataSource_->pageAfter(*this, current_);
    if (!next) return false;
    setViewController(next, Direction::forward, true);
    return true;
}

bool PageViewController::moveBack() {
    if (!dataSource_ || !current_) return false;
    ui::ViewController* previous = dataSource_->pageBefore(*this, current_);
    if (!previous) return false;
    setViewController(previous, Direction::reverse, true);
    return true;
}

void PageViewController::moveTowards(int index) {
    // Page by page through the data source, as a person's drags would go.
    while (indicatorIndex_ != index) {
        const int before = indicatorIndex_;
        // The loop stops when a move fails or when the data source reports the same index
        // afterwards, so an index that never changes cannot make it spin forever.
        if (!(index > indicatorIndex_ ? moveForward() : moveBack()) || indicatorIndex_ == before) return;
    }
}

void PageViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The arrow keys turn the pages from the start, without a click into the page first, and whichever of the
    // pages' controls holds the focus (a button would take them to move its focus).
    for (QWidget* control : view()->findChildren<QWidget*>()) control->installEventFilter(this);
    QWidget* focused = view()->window()->focusWidget();
    // Focus moves to the pager's root only when nothing inside the pager holds it already, so a
    // focused control keeps it.
    if (focused == nullptr || !view()->isAncestorOf(focused)) view()->setFocus(Qt::OtherFocusReason);
}

void PageViewController::updateIndicator() {
    indicatorCount_ = dataSource_ ? dataSource_->presentationCount(*this) : 0;
    indicatorIndex_ = dataSource_ ? dataSource_->presentationIndex(*this) : 0;
    if (indicator_) indicator_->set(indicatorCount_, indicatorIndex_);
}

bool PageViewController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The global x is kept so that a drag starting on one child widget and ending on
            // another is measured on one scale; -1 means no press is in progress.
            if (mouse->button() == Qt::LeftButton) pressX_ = mouse->globalPosition().toPoint().x();
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || pressX_ < 0) break;
            const int distance = mouse->globalPosition().toPoint().x() - pressX_;
            pressX_ = -1;
            // A leftward drag of 40 or more turns forward. For example, a press at 300 and a
            // release at 250 give -50. When there is no page that way, the event goes on to the
            // base filter.
            if (distance <= -kPageTurnDistance) return moveForward() || ui::ViewController::eventFilter(watched, event);
            if (distance >= kPageTurnDistance) return moveBack() || ui::ViewController::eventFilter(watched, event);
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // An arrow key is consumed only when a page actually turns; otherwise false lets it
            // reach the focused control.
            if (key == Qt::Key_Right) return moveForward();
            if (key == Qt::Key_Left) return moveBack();
            break;
        }
        default:
            break;
    }
    return ui::ViewController::eventFilter(watched, event);
}

}  // namespace onboarding
