#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <map>
#include <optional>

#include "ViewController.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace ui {

// How every navigation bar looks: the tint of its buttons and the fonts of its titles. Set once at launch.
struct NavigationBarAppearance {
    QColor tintColor{10, 132, 255};
    std::optional<QFont> titleFont;
    std::optional<QFont> largeTitleFont;
    static NavigationBarAppearance& shared();
};

// A stack of screens with a bar on top (title, large title, back button). Only the top screen is shown.
class NavigationController : public ViewController {
public:
    NavigationController() = default;
    explicit NavigationController(std::unique_ptr<ViewController> root);

    void pushViewController(std::unique_ptr<ViewController> screen, bool animated,
                            std::function<void()> completion = {});
    // Pops the top screen (never the root); false when there is nothing to pop.
    bool popViewController(bool animated, std::function<void()> completion = {});
    void popToRootViewController(bool animated);
    void setViewControllers(std::vector<std::unique_ptr<ViewController>> screens, bool animated);
    std::vector<ViewController*> viewControllers() const { return stack_; }
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool prefersLargeTitles() const { return largeTitles_; }
    void setPrefersLargeTitles(bool large);
    // The bar's tint; by default the shared appearance's.
    void setTintColor(const QColor& color);
    QColor tintColor() const;
    QWidget* navigationBar();

protected:
    void loadView() override;
    std::vector<ViewController*> childrenForAppearance() const override;
    void childTitleChanged(ViewController* child) override;

private:
    void updateBar();
    // `opener`: going back, the control of `to` that opened `from`; `openerOverBar`: it takes the focus from a bar
    // beside the stack too (going back by the back button or its keys).
    void replaceTop(ViewController* from, ViewController* to, bool animated, QWidget* opener = nullptr,
                    bool openerOverBar = false);
    // The top page goes; `back`: by the back button (or its keys, or a script's back), not to the first page.
    bool popTop(bool animated, std::function<void()> completion, bool back);

    std::vector<ViewController*> stack_;
    bool barHidden_ = false;
    bool largeTitles_ = false;
    std::optional<QColor> tint_;
    QWidget* bar_ = nullptr;
    QPushButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    // Beside the title, on the side of the narrower of the back button and the top screen's bar item, as wide as
    // their difference: the title sits in the middle of the bar.
    QWidget* leftBalance_ = nullptr;
    QWidget* balance_ = nullptr;
    QBoxLayout* row_ = nullptr;
    // The top screen's bar item while the bar shows it, and the widget it goes back to when it no longer does.
    // For each page with another pushed over it, the control of it that had the focus then.
    std::map<const ViewController*, QPointer<QWidget>> openers_;
    QPointer<QWidget> rightItem_;
    QPointer<QWidget> rightItemHome_;
    QLabel* largeTitle_ = nullptr;
    QStackedWidget* content_ = nullptr;
};

}  // namespace ui
