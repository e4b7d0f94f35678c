#pragma once

#include <QPointer>
#include <QPushButton>
#include <functional>
#include <vector>

#include "model/ColorTheme.h"
#include "ui/ViewController.h"

namespace settings {

// The theme picker: a grid of the seven app-icon previews (blue, red, teal, pink, green, orange, purple), the
// current theme's with a white border. A tap applies that theme app-wide and goes back. Main thread.
class ThemeCollectionViewController : public ui::ViewController {
public:
    using ApplyTheme = std::function<void(ColorTheme)>;
    // `apply` defaults to the shared `Theme`'s `applyColorTheme`.
    explicit ThemeCollectionViewController(ApplyTheme apply = {});

    const std::vector<ColorTheme>& themes() const { return themes_; }
    // The preview buttons, in the order of `themes()`.
    std::vector<QPushButton*> items() const;
    // The item showing the current theme's border.
    int currentItem() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void didSelectItem(int index);

protected:
    void loadView() override;

private:
    void configureItems();

    ApplyTheme apply_;
    std::vector<ColorTheme> themes_;
    std::vector<QPointer<QPushButton>> items_;
    QPointer<QWidget> grid_;
    int configuredWidth_ = -1;
};

}  // namespace settings
