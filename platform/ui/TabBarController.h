#pragma once

#include <QColor>

#include "ViewController.h"

class QStackedWidget;
class QToolButton;

namespace ui {

class TabBarController;

// Asked before a tab the user taps is selected, and told after. Held weakly: clear it before it goes.
class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelect(TabBarController& /*tabs*/, ViewController* /*screen*/) { return true; }
    virtual void didSelect(TabBarController& /*tabs*/, ViewController* /*screen*/) {}
};

// Screens side by side, one shown at a time, chosen by the tab bar at the bottom (each tab shows its
// screen's tab item: image and title). The selected tab takes the tint colour. An item is its whole column of the
// bar. The tab in view tapped again takes its navigation stack back to its first screen.
class TabBarController : public ViewController {
public:
    TabBarController() = default;

    void setViewControllers(std::vector<std::unique_ptr<ViewController>> screens);
    std::vector<ViewController*> viewControllers() const { return tabs_; }
    int selectedIndex() const { return selected_; }
    // Selects a tab without asking the delegate (as code does); out-of-range indices are ignored.
    void setSelectedIndex(int index);
    ViewController* selectedViewController() const;

    QColor tintColor() const { return tint_; }
    void setTintColor(const QColor& color);
    void setDelegate(TabBarControllerDelegate* delegate) { delegate_ = delegate; }
    TabBarControllerDelegate* delegate() const { return delegate_; }

    QWidget* tabBar();
    // The button of tab `index` (object name "tabBarItem<index>"); what a user taps.
    QToolButton* tabButton(int index);

protected:
    void loadView() override;
    std::vector<ViewController*> childrenForAppearance() const override;
    void childTitleChanged(ViewController* child) override;

private:
    void rebuildBar();
    void updateButtons();
    void userSelected(int index);

    std::vector<ViewController*> tabs_;
    int selected_ = -1;
    QColor tint_{10, 132, 255};
    TabBarControllerDelegate* delegate_ = nullptr;
    QWidget* bar_ = nullptr;
    std::vector<QToolButton*> buttons_;
    QStackedWidget* content_ = nullptr;
};

}  // namespace ui
