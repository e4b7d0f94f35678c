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

class PageViewController::Indicator : public QWidget {
public:
    explicit Indicator(QWidget* parent) : QWidget(parent) {
        setObjectName("pageControl");
        setFixedHeight(28);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(int count, int index) {
        count_ = count;
        index_ = index;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const PageControlAppearance& look = PageControlAppearance::shared();
        painter.fillRect(rect(), look.backgroundColor);
        constexpr double dot = 8, gap = 9;
        const double width = count_ * dot + std::max(0, count_ - 1) * gap;
        double x = (this->width() - width) / 2;
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < count_; ++i) {
            painter.setBrush(i == index_ ? look.currentPageIndicatorTintColor : look.pageIndicatorTintColor);
            painter.drawEllipse(QRectF(x, (height() - dot) / 2, dot, dot));
            x += dot + gap;
        }
    }

private:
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
    indicator_ = new Indicator(root);
    layout->addWidget(indicator_);
    root->installEventFilter(this);
    setView(root);
    for (ui::ViewController* page : children()) stack_->addWidget(page->view());
    if (current_) stack_->setCurrentWidget(current_->view());
    updateIndicator();
}

std::vector<ui::ViewController*> PageViewController::adoptPages(
    std::vector<std::unique_ptr<ui::ViewController>> pages) {
    std::vector<ui::ViewController*> adopted;
    for (auto& page : pages) {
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
    if (page == nullptr || std::find(pages.begin(), pages.end(), page) == pages.end()) return;
    ui::ViewController* previous = current_;
    if (previous != page) {
        const bool onScreen = isAppeared();
        if (onScreen && previous) previous->beginAppearanceTransition(false, animated);
        if (onScreen) page->beginAppearanceTransition(true, animated);
        current_ = page;
        if (stack_) stack_->setCurrentWidget(page->view());
        if (onScreen && previous) previous->endAppearanceTransition();
        if (onScreen) page->endAppearanceTransition();
    }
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

void PageViewController::updateIndicator() {
    indicatorCount_ = dataSource_ ? dataSource_->presentationCount(*this) : 0;
    indicatorIndex_ = dataSource_ ? dataSource_->presentationIndex(*this) : 0;
    if (indicator_) indicator_->set(indicatorCount_, indicatorIndex_);
}

bool PageViewController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) pressX_ = mouse->globalPosition().toPoint().x();
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || pressX_ < 0) break;
            const int distance = mouse->globalPosition().toPoint().x() - pressX_;
            pressX_ = -1;
            if (distance <= -kPageTurnDistance) return moveForward() || ui::ViewController::eventFilter(watched, event);
            if (distance >= kPageTurnDistance) return moveBack() || ui::ViewController::eventFilter(watched, event);
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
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
