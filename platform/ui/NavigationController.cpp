#include "NavigationController.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "KeyboardFocus.h"
#include "Label.h"
#include "Resources.h"

namespace ui {

NavigationBarAppearance& NavigationBarAppearance::shared() {
    static NavigationBarAppearance appearance;
    return appearance;
}

NavigationController::NavigationController(std::unique_ptr<ViewController> root) {
    if (root) {
        stack_.push_back(root.get());
        adopt(root.release());
    }
}

namespace {

// The space beside the title on the side whose control is the narrower (the back button, the screen's bar item),
// as wide as the difference, so that the title sits in the middle of the bar; in a bar too narrow for all of
// them, it gives way and the title moves aside, whole, rather than running under a control. Only a title too wide
// even then shrinks and ends in an ellipsis. It measures again when the bar resizes.
class TitleBalance final : public QWidget {
public:
    TitleBalance(QWidget* bar, QLabel* title) : QWidget(bar), title_(title) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        bar->installEventFilter(this);
    }
    // `width`: the balance's own width; `besides`: what the row's other parts but the title take (the controls on
    // both sides and the spacing between the row's parts).
    void setWidths(int width, int besides) {
        width_ = width;
        besides_ = besides;
        updateGeometry();
    }
    QSize sizeHint() const override {
        const QWidget* bar = parentWidget();
        const QMargins outer = bar->layout() ? bar->layout()->contentsMargins() : QMargins();
        const int room = bar->width() - outer.left() - outer.right() - besides_;
        const int text = title_->fontMetrics().horizontalAdvance(title_->text());
        return {std::clamp(room - text, 0, width_), 0};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) updateGeometry();
        return false;
    }

private:
    QLabel* title_;
    int width_ = 0;
    int besides_ = 0;
};

}  // namespace

void NavigationController::loadView() {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_ = new QWidget(view);
    bar_->setObjectName(QStringLiteral("navigationBar"));
    auto* barColumn = new QVBoxLayout(bar_);
    barColumn->setContentsMargins(8, 4, 8, 4);
    auto* row = new QHBoxLayout;
    back_ = new QPushButton(bar_);
    back_->setObjectName(QStringLiteral("navigationBackButton"));
    back_->setFlat(true);
    back_->setCursor(Qt::PointingHandCursor);
    // A title wider than the room between the back button and its balance (a long date in a narrow window)
    // shrinks a little, then ends in an ellipsis; it never pushes the bar wider than the window.
    auto* title = new Label(bar_);
    title->setAdjustsFontSizeToFitWidth(true);
    title->setMinimumScaleFactor(0.8);
    title->setMinimumWidth(1);
    title_ = title;
    title_->setObjectName(QStringLiteral("navigationTitle"));
    title_->setAlignment(Qt::AlignCenter);
    leftBalance_ = new TitleBalance(bar_, title_);
    leftBalance_->setObjectName(QStringLiteral("navigationTitleLeftBalance"));
    balance_ = new TitleBalance(bar_, title_);
    balance_->setObjectName(QStringLiteral("navigationTitleBalance"));
    row->addWidget(back_, 0, Qt::AlignLeft);
    row->addWidget(leftBalance_);
    row->addWidget(title_, 1);
    row->addWidget(balance_);
    row_ = row;
    barColumn->addLayout(row);
    largeTitle_ = new QLabel(bar_);
    largeTitle_->setObjectName(QStringLiteral("navigationLargeTitle"));
    barColumn->addWidget(largeTitle_);
    bar_->setFixedHeight(44);
    content_ = new QStackedWidget(view);
    column->addWidget(bar_);
    column->addWidget(content_, 1);
    QObject::connect(back_, &QPushButton::clicked, view, [this] { popViewController(true); });
    setView(view);
    for (ViewController* screen : stack_) content_->addWidget(screen->view());
    if (!stack_.empty()) content_->setCurrentWidget(stack_.back()->view());
    updateBar();
}

std::vector<ViewController*> NavigationController::childrenForAppearance() const {
    if (stack_.empty()) return {};
    return {stack_.back()};
}

void NavigationController::childTitleChanged(ViewController*) { updateBar(); }

void NavigationController::replaceTop(ViewController* from, ViewController* to, bool animated, QWidget* opener,
                                      bool openerOverBar) {
    const bool onScreen = isAppeared();
    // The coming page is in the window, still hidden, before it is told it will appear: a control it focuses then
    // keeps the focus once it shows (moving a view into another window drops the focus inside it).
    if (isViewLoaded() && to && content_->indexOf(to->view()) < 0) content_->addWidget(to->view());
    if (onScreen && from) from->beginAppearanceTransition(false, animated);
    KeyboardFocus::PageFocus focus =
        KeyboardFocus::focusBeforePageChange(viewIfLoaded(), to ? to->viewIfLoaded() : nullptr);
    focus.opener = opener;
    focus.openerOverBar = openerOverBar;
    if (onScreen && to) to->beginAppearanceTransition(true, animated);
    if (isViewLoaded() && to) content_->setCurrentWidget(to->view());
    updateBar();
    if (onScreen && from) from->endAppearanceTransition();
    if (onScreen && to) to->endAppearanceTransition();
    KeyboardFocus::pageChanged(viewIfLoaded(), focus);
}

void NavigationController::pushViewController(std::unique_ptr<ViewController> screen, bool animated,
                                              std::function<void()> completion) {
    ViewController* from = topViewController();
    ViewController* to = screen.release();
    if (QWidget* focus = QApplication::focusWidget();
        from && from->viewIfLoaded() && focus && from->viewIfLoaded()->isAncestorOf(focus)) {
        openers_[from] = focus;
    }
    adopt(to);
    stack_.push_back(to);
    to->view();
    replaceTop(from, to, animated);
    if (completion) completion();
}

bool NavigationController::popViewController(bool animated, std::function<void()> completion) {
    return popTop(animated, std::move(completion), true);
}

bool NavigationController::popTop(bool animated, std::function<void()> completion, bool back) {
    if (stack_.size() < 2) return false;
    ViewController* from = stack_.back();
    stack_.pop_back();
    openers_.erase(from);
    const auto opener = openers_.extract(stack_.back());
    replaceTop(from, stack_.back(), animated, opener ? opener.mapped().data() : nullptr, back);
    if (isViewLoaded() && from->viewIfLoaded()) content_->removeWidget(from->viewIfLoaded());
    release(from);
    discardLater(from);
    if (completion) completion();
    return true;
}

void NavigationController::popToRootViewController(bool animated) {
    while (stack_.size() > 1) {
        if (stack_.size() == 2) {
            // Back to the first page, as the tab in view chosen again does: a focus on the tab bar stays there.
            popTop(animated, {}, false);
        } else {
            // Screens between the root and the top go without appearing.
            ViewController* middle = stack_[stack_.size() - 2];
            stack_.erase(stack_.end() - 2);
            openers_.erase(middle);
            if (isViewLoaded() && middle->viewIfLoaded()) content_->removeWidget(middle->viewIfLoaded());
            release(middle);
            discardLater(middle);
        }
    }
}

void NavigationController::setViewControllers(std::vector<std::unique_ptr<ViewController>> screens, bool animated) {
    ViewController* from = topViewController();
    std::vector<ViewController*> old = stack_;
    stack_.clear();
    for (auto& s : screens) {
        ViewController* v = s.release();
        adopt(v);
        stack_.push_back(v);
    }
    ViewController* to = topViewController();
    openers_.clear();
    if (from != to) replaceTop(from, to, animated);
    for (ViewController* v : old) {
        if (std::find(stack_.begin(), stack_.end(), v) != stack_.end()) continue;
        if (isViewLoaded() && v->viewIfLoaded()) content_->removeWidget(v->viewIfLoaded());
        release(v);
        discardLater(v);
    }
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    updateBar();
}

void NavigationController::setPrefersLargeTitles(bool large) {
    largeTitles_ = large;
    updateBar();
}

void NavigationController::setTintColor(const QColor& color) {
    tint_ = color;
    updateBar();
}

QColor NavigationController::tintColor() const { return tint_ ? *tint_ : NavigationBarAppearance::shared().tintColor; }

QWidget* NavigationController::navigationBar() {
    view();
    return bar_;
}

void NavigationController::updateBar() {
    if (!bar_) return;
    const auto& appearance = NavigationBarAppearance::shared();
    bar_->setVisible(!barHidden_);
    const QString title = topViewController() ? topViewController()->title() : QString();
    const bool large = largeTitles_ && stack_.size() == 1;
    title_->setText(large ? QString() : title);
    title_->setFont(appearance.titleFont ? *appearance.titleFont : boldSystemFont(17));
    largeTitle_->setText(title);
    largeTitle_->setFont(appearance.largeTitleFont ? *appearance.largeTitleFont : boldSystemFont(34));
    largeTitle_->setVisible(large);
    bar_->setFixedHeight(large ? 96 : 44);
    const bool canGoBack = stack_.size() > 1;
    back_->setVisible(canGoBack);
    if (canGoBack) {
        const QString previous = stack_[stack_.size() - 2]->title();
        back_->setText(QStringLiteral("\u2039 ") + (previous.isEmpty() ? QStringLiteral("Back") : previous));
    }
    back_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; font-size: 17px; }").arg(tintColor().name()));
    const int backWidth = canGoBack ? back_->sizeHint().width() : 0;
    if (canGoBack) back_->setFixedWidth(backWidth);

    // The top screen's own control at the right end; one it no longer shows goes back, hidden, to its screen.
    QWidget* item = topViewController() ? topViewController()->rightBarButtonItem() : nullptr;
    if (rightItem_ != item) {
        if (QWidget* leaving = rightItem_) {
            row_->removeWidget(leaving);
            leaving->hide();
            if (rightItemHome_) {
                leaving->setParent(rightItemHome_);
            } else {
                leaving->deleteLater();  // its screen's view is gone
            }
        }
        rightItem_ = item;
        rightItemHome_ = item ? item->parentWidget() : nullptr;
        if (item) {
            item->setParent(bar_);
            row_->addWidget(item, 0, Qt::AlignRight | Qt::AlignVCenter);
            item->show();
        }
    }
    // As wide as it asks, like the back button, so that the balance matches it.
    const int itemWidth = item ? item->sizeHint().width() : 0;
    if (item) item->setFixedWidth(itemWidth);

    // The balance on the narrower side, as wide as the other side's control and its spacing are beyond this side's
    // (the balance brings a spacing of its own); hidden, one takes no spacing either.
    const int spacing = row_->spacing();
    const int leftSide = canGoBack ? backWidth + spacing : 0;
    const int rightSide = item ? itemWidth + spacing : 0;
    const int balance = std::abs(leftSide - rightSide) - spacing;
    const bool balanced = balance > 0;
    const int parts = 1 + (canGoBack ? 1 : 0) + (item ? 1 : 0) + (balanced ? 1 : 0);
    const int besides = backWidth + itemWidth + (parts - 1) * spacing;
    static_cast<TitleBalance*>(balance_)->setWidths(balanced && leftSide > rightSide ? balance : 0, besides);
    static_cast<TitleBalance*>(leftBalance_)->setWidths(balanced && rightSide > leftSide ? balance : 0, besides);
    balance_->setVisible(balanced && leftSide > rightSide);
    leftBalance_->setVisible(balanced && rightSide > leftSide);
}

}  // namespace ui
