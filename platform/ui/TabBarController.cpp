/*
 * Builds a column with a stacked content area above a fixed-height bar holding one checkable
 * button per tab. The controller owns its tab screens (adopt and release) and keeps selected_ as
 * an index into tabs_, -1 when there are none. Selection changes send appearance transitions to
 * the outgoing and incoming screens only while the controller itself has appeared, and keep
 * keyboard focus across the page change. updateButtons restyles every button from each screen's
 * tab item and the tint, so it runs after every change of selection, titles or tint.
 */
#include "TabBarController.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "KeyboardFocus.h"
#include "NavigationController.h"
#include "Resources.h"

namespace ui {
namespace {

// The strip above the window's lower edge, beneath the items' pictures and titles.
constexpr int kLowerStrip = 30;

}  // namespace

void TabBarController::loadView() {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    content_ = new QStackedWidget(view);
    bar_ = new QWidget(view);
    bar_->setObjectName(QStringLiteral("tabBar"));
    // 83 points include the 30-point lower strip, leaving 53 for the pictures and titles.
    bar_->setFixedHeight(83);
    bar_->setAutoFillBackground(true);
    QPalette p = bar_->palette();
    p.setColor(QPalette::Window, QColor(18, 18, 18));
    bar_->setPalette(p);
    // The shown screen's controls come first, then the tab bar's.
    KeyboardFocus::setReachedLast(*bar_);
    // Each item is the whole height of the bar, the strip above the window's lower edge included; its picture
    // and title keep clear of that strip (`updateButtons`).
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addWidget(content_, 1);
    column->addWidget(bar_);
    setView(view);
    // rebuildBar uses content_ and bar_, so it must run after both exist.
    rebuildBar();
}

void TabBarController::setViewControllers(std::vector<std::unique_ptr<ViewController>> screens) {
    ViewController* old = selectedViewController();
    // The outgoing screen disappears only if the controller is on screen, so it never gets a
    // disappearance without an appearance.
    if (old && isAppeared()) old->beginAppearanceTransition(false, false);
    if (old && isAppeared()) old->endAppearanceTransition();
    for (ViewController* t : tabs_) {
        release(t);
        // Old tabs are released from ownership and destroyed later, not at once.
        discardLater(t);
    }
    tabs_.clear();
    for (auto& s : screens) {
        ViewController* v = s.release();
        adopt(v);
        tabs_.push_back(v);
    }
    // The first tab becomes selected, or -1 when the list is empty.
    selected_ = tabs_.empty() ? -1 : 0;
    // Before the view loads, loadView builds the bar instead.
    if (isViewLoaded()) rebuildBar();
    if (ViewController* now = selectedViewController(); now && isAppeared()) {
        now->beginAppearanceTransition(true, false);
        now->endAppearanceTransition();
    }
}

ViewController* TabBarController::selectedViewController() const {
    if (selected_ < 0 || selected_ >= static_cast<int>(tabs_.size())) return nullptr;
    return tabs_[static_cast<size_t>(selected_)];
}

void TabBarController::setSelectedIndex(int index) {
    // Out-of-range indexes and the tab already selected are ignored, so no transitions are sent
    // for them.
    if (index < 0 || index >= static_cast<int>(tabs_.size()) || index == selected_) return;
    ViewController* from = selectedViewController();
    ViewController* to = tabs_[static_cast<size_t>(index)];
    const bool onScreen = isAppeared();
    if (onScreen && from) from->beginAppearanceTransition(false, false);
    // Focus is recorded before the page changes so pageChanged can restore it afterwards.
    const KeyboardFocus::PageFocus focus = KeyboardFocus::focusBeforePageChange(viewIfLoaded(), to->viewIfLoaded());
    if (onScreen) to->beginAppearanceTransition(true, false);
    selected_ = index;
    if (content_) {
        // Adds the screen's view to the stack if it is not there yet.
        if (content_->indexOf(to->view()) < 0) content_->addWidget(to->view());
        content_->setCurrentWidget(to->view());
    }
    updateButtons();
    if (onScreen && from) from->endAppearanceTransition();
    if (onScreen) to->endAppearanceTransition();
    KeyboardFocus::pageChanged(viewIfLoaded(), focus);
}

void TabBarController::userSelected(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    ViewController* screen = tabs_[static_cast<size_t>(index)];
    if (delegate_ && !delegate_->shouldSelect(*this, screen)) {
        // A click has already toggled the checkable button, so a vetoed choice restores the
        // checked states.
        updateButtons();
        return;
    }
    if (index == selected_) {
        // The tab in view chosen again: its stack goes back to its first screen.
        if (auto* stack = dynamic_cast<NavigationController*>(screen)) stack->popToRootViewController(true);
        updateButtons();  // a click unchecks the checkable item in view
    } else {
        setSelectedIndex(index);
    }
    // The delegate hears didSelect for a re-chosen tab too, but not for a vetoed one.
    if (delegate_) delegate_->didSelect(*this, screen);
}

void TabBarController::setTintColor(const QColor& color) {
    tint_ = color;
    updateButtons();
}

QWidget* TabBarController::tabBar() {
    // Loads the view if needed, so bar_ is not null for the caller.
    view();
    return bar_;
}

QToolButton* TabBarController::tabButton(int index) {
    view();
    if (index < 0 || index >= static_cast<int>(buttons_.size())) return nullptr;
    return buttons_[static_cast<size_t>(index)];
}

std::vector<ViewController*> TabBarController::childrenForAppearance() const {
    if (ViewController* s = selectedViewController()) return {s};
    return {};
}

void TabBarController::childTitleChanged(ViewController*) { updateButtons(); }

void TabBarController::rebuildBar() {
    for (QToolButton* b : buttons_) delete b;
    buttons_.clear();
    while (content_->count() > 0) content_->removeWidget(content_->widget(0));
    auto* row = static_cast<QHBoxLayout*>(bar_->layout());
    for (size_t i = 0; i < tabs_.size(); ++i) {
        auto* button = new QToolButton(bar_);
        button->setObjectName(QStringLiteral("tabBarItem%1").arg(i));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIconSize(QSize(28, 28));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The ring marks the picture and the title, not the strip beneath them.
        KeyboardFocus::setRingMargins(*button, QMargins(0, 0, 0, kLowerStrip - 4));
        const int index = static_cast<int>(i);
        // The index is captured by value, so each button selects its own tab.
        QObject::connect(button, &QToolButton::clicked, bar_, [this, index] { userSelected(index); });
        row->addWidget(button);
        buttons_.push_back(button);
        content_->addWidget(tabs_[i]->view());
    }
    if (ViewController* s = selectedViewController()) content_->setCurrentWidget(s->view());
    updateButtons();
}

void TabBarController::updateButtons() {
    // Bounded by both sizes, so it is harmless when tabs_ changed before the buttons were rebuilt.
    for (size_t i = 0; i < buttons_.size() && i < tabs_.size(); ++i) {
        QToolButton* b = buttons_[i];
        const bool on = static_cast<int>(i) == selected_;
        // Unselected tabs are drawn in a fixed grey; the selected one in the tint.
        const QColor colour = on ? tint_ : QColor(142, 142, 147);
        const TabBarItem& item = tabs_[i]->tabBarItem();
        // An empty item title falls back to the screen's own title.
        b->setText(item.title.isEmpty() ? tabs_[i]->title() : item.title);
        b->setIcon(QIcon(QPixmap::fromImage(tinted(item.image, colour))));
        b->setChecked(on);
        // The bottom padding equals kLowerStrip, keeping picture and title clear of the lower
        // strip.
        b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; "
                                        "font-size: 10px; padding: 4px 0px %2px 0px; }")
                             .arg(colour.name())
                             .arg(kLowerStrip));
    }
}

}  // namespace ui
