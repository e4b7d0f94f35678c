/*
 * Lists every permission the source gives as a row with its title, its decision in colour, and
 * "Ask Again", "Allow" and "Deny" buttons, under a disabled header item. `reloadData` throws the
 * rows away and builds them again from the source, and each button press runs its action and then
 * rebuilds, so the shown decisions always come from a fresh read. `fitRows` then sets each row's
 * height from the width left to its title, and runs again on every layout. `rows_` holds the items
 * built by the latest rebuild, and `fitRows` reads it.
 */
#include "settings/screens/AppPermissionsViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "shell/Registry.h"
#include "support/LocalizedStrings.h"
#include "ui/NavigationController.h"

namespace settings {
namespace {

// Background of the permission rows, also given to the style sheet as a colour name.
const QColor kCellBackground(27, 27, 28);

}  // namespace

AppPermissionsViewController::AppPermissionsViewController(Source source) : source_(std::move(source)) {
    // An empty `Source` falls back to the registry's permission list, read fresh on every call.
    if (!source_)
        source_ = []() -> const std::vector<shell::Permission>& { return shell::Registry::shared().permissions(); };
    setTitle(QStringLiteral("Permissions"));
}

// Any value not matched by a case, as well as `unavailable`, falls through to "Not Available".
QString AppPermissionsViewController::decisionText(shell::PermissionDecision decision) {
    switch (decision) {
        case shell::PermissionDecision::notAsked:
            return QStringLiteral("Not Asked");
        case shell::PermissionDecision::allowed:
            return QStringLiteral("Allowed");
        case shell::PermissionDecision::denied:
            return QStringLiteral("Denied");
        case shell::PermissionDecision::unavailable:
            break;
    }
    return QStringLiteral("Not Available");
}

void AppPermissionsViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("permissionsView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list shows no selection and takes no focus: rows act only through their own buttons.
    table_ = new QListWidget(view);
    table_->setObjectName(QStringLiteral("permissionsTable"));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setFocusPolicy(Qt::NoFocus);
    // Header and empty-message items carry no flags, so they are disabled and take the black,
    // borderless `item:disabled` style. Permission items are enabled and get the cell colour and a
    // bottom border.
    table_->setStyleSheet(
        QStringLiteral("QListWidget { background: black; outline: none; }"
                       "QListWidget::item { background: %1; border-bottom: 1px solid #38383a; }"
                       "QListWidget::item:disabled { background: black; border: none; padding-left: 16px; }")
            .arg(kCellBackground.name()));
    layout->addWidget(table_);
    setView(view);
    {
        auto* done = new QPushButton(QString::fromStdString(LocalizedStrings::done()), view);
        done->setObjectName(QStringLiteral("permissionsDoneButton"));
        done->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                           " font-size: 17px; font-weight: 600; padding: 12px; }")
                                .arg(shell::themeColor().name()));
        // The page closes its navigation controller when it has one, and itself when it stands
        // alone.
        connect(done, &QPushButton::clicked, this, [this] {
            ui::ViewController* presented =
                navigationController() ? static_cast<ui::ViewController*>(navigationController()) : this;
            presented->dismiss(true);
        });
        layout->addWidget(done, 0, Qt::AlignRight);
        done_ = done;
    }
}

void AppPermissionsViewController::viewWillAppear(bool) {
    // Presented on its own, the page closes with Done; pushed, the navigation bar goes back.
    ui::NavigationController* navigation = navigationController();
    // The page is the root when there is no navigation controller, when the stack is empty, or
    // when it is the first controller on the stack.
    const bool root =
        !navigation || navigation->viewControllers().empty() || navigation->viewControllers().front() == this;
    if (done_) done_->setVisible(root);
    reloadData();
}

// Without a loaded view there is no table to fill, so nothing happens before `loadView`.
void AppPermissionsViewController::reloadData() {
    if (!table_) return;
    // Both lists are cleared together: after `clear` the old items are gone, so `rows_` must not
    // keep pointing at them.
    rows_.clear();
    table_->clear();
    auto* header = new QListWidgetItem(QStringLiteral("WHAT PLIMSET MAY USE"), table_);
    header->setFlags(Qt::NoItemFlags);
    header->setForeground(QColor(142, 142, 147));
    header->setSizeHint({0, 40});
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
    const std::vector<shell::Permission>& permissions = source_();
    // With no permissions the page shows one message row and returns early, leaving `rows_` empty,
    // so `fitRows` has nothing to size.
    if (permissions.empty()) {
        auto* empty = new QListWidgetItem(QStringLiteral("Plimset asks for nothing on this computer."), table_);
        empty->setFlags(Qt::NoItemFlags);
        empty->setForeground(QColor(142, 142, 147));
        empty->setSizeHint({0, 46});
        return;
    }
    const QString theme = shell::themeColor().name();
    for (const shell::Permission& permission : permissions) {
        auto* item = new QListWidgetItem(table_);
        item->setFlags(Qt::ItemIsEnabled);
        auto* cell = new QWidget;
        cell->setObjectName(permission.identifier);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(16, 8, 16, 8);
        column->setSpacing(6);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        auto* title = new QLabel(permission.title, cell);
        title->setStyleSheet(QStringLiteral("color: white; font-size: 17px;"));
        title->setWordWrap(true);
        // The title takes the width its decision leaves, however narrow the window (`fitRows`).
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A permission with no decision callback counts as unavailable. All three of its buttons
        // are then disabled.
        const shell::PermissionDecision decision =
            permission.decision ? permission.decision() : shell::PermissionDecision::unavailable;
        auto* state = new QLabel(decisionText(decision), cell);
        state->setObjectName(permission.identifier + QStringLiteral("-decision"));
        // Allowed shows in the theme colour, denied in red, and not asked or unavailable in grey.
        const QString stateColour = decision == shell::PermissionDecision::allowed  ? theme
                                    : decision == shell::PermissionDecision::denied ? QStringLiteral("#ff453a")
                                                                                    : QStringLiteral("#8e8e93");
        state->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(stateColour));
        top->addWidget(title, 1);
        top->addWidget(state);
        column->addLayout(top);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        // The lambda captures by reference the loop's `permission`, `cell` and `buttons`. It is
        // used only within this iteration. The click handler copies `action`, so it does not
        // depend on the permission list living on.
        const auto addButton = [&](const QString& text, const QString& suffix, const std::function<void()>& action,
                                   bool enabled) {
            auto* button = new QPushButton(text, cell);
            button->setObjectName(permission.identifier + suffix);
            // A button is enabled only when it has an action and the flag passed in is true.
            button->setEnabled(enabled && static_cast<bool>(action));
            button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: #2c2c2e; border: none;"
                                                 " border-radius: 6px; padding: 5px 10px; font-size: 14px; }"
                                                 "QPushButton:disabled { color: #5a5a5f; }")
                                      .arg(theme));
            // After the action the whole list is rebuilt, so the new decision and button states
            // show at once.
            connect(button, &QPushButton::clicked, this, [this, action] {
                if (action) action();
                reloadData();
            });
            buttons->addWidget(button);
        };
        // Each button is disabled when the decision is already its outcome. For example, with
        // `allowed`, "Ask Again" and "Deny" are enabled and "Allow" is not. Every button is
        // disabled when the permission is unavailable.
        const bool available = decision != shell::PermissionDecision::unavailable;
        addButton(QStringLiteral("Ask Again"), QStringLiteral("-reset"), permission.reset,
                  available && decision != shell::PermissionDecision::notAsked);
        addButton(QStringLiteral("Allow"), QStringLiteral("-allow"), permission.allow,
                  available && decision != shell::PermissionDecision::allowed);
        addButton(QStringLiteral("Deny"), QStringLiteral("-deny"), permission.deny,
                  available && decision != shell::PermissionDecision::denied);
        buttons->addStretch(1);
        column->addLayout(buttons);
        table_->setItemWidget(item, cell);
        rows_.push_back({item, title, state});
    }
    // Heights can only be computed once the cells exist, so they are fitted here after the loop.
    fitRows();
}

void AppPermissionsViewController::viewDidLayoutSubviews() { fitRows(); }

// For example, with a viewport 400 wide and a decision label 60 wide, the title gets 400 − 40 − 60
// = 300 pixels. If it wraps to 44 pixels high, the row is 64 + 44 = 108 tall. A one-line title of
// 20 gives 84, which is raised to the 86 minimum.
void AppPermissionsViewController::fitRows() {
    if (!table_) return;
    // The cell's margins (16 each side) and the spacing between the title and its decision.
    constexpr int kAround = 16 + 16 + 8;
    // Above and below the title: the cell's margins, the buttons' row and the spacing between them.
    constexpr int kBesideTitle = 64;
    const int width = table_->viewport()->width();
    for (const Row& row : rows_) {
        // Rows whose labels have already been deleted are skipped through their `QPointer`s.
        if (!row.title || !row.decision) continue;
        const int titleWidth = std::max(40, width - kAround - row.decision->sizeHint().width());
        const int height = std::max(86, kBesideTitle + row.title->heightForWidth(titleWidth));
        // Only rows whose height actually changes get a new size hint. Rows that already fit are
        // left alone.
        if (row.item->sizeHint().height() != height) row.item->setSizeHint({0, height});
    }
}

}  // namespace settings
