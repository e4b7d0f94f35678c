#include "SwitchRows.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QTableView>
#include <QTreeView>
#include <utility>

#include "ui/KeyboardFocus.h"
#include "ui/Window.h"

namespace shell {
namespace {

// A switch: a checkable button that holds no choice together with other buttons (a segment does), outside the bars
// (the tab bar's items are a choice of tabs).
bool isSwitch(const QWidget* widget) {
    auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!button || !button->isCheckable() || button->autoExclusive()) return false;
    if (const QButtonGroup* group = button->group(); group && group->exclusive()) return false;
    for (const QWidget* view = widget; view; view = view->parentWidget()) {
        if (ui::KeyboardFocus::isBar(*view)) return false;
    }
    return true;
}

QString keyName(int key) { return key == Qt::Key_Space ? QStringLiteral("Space") : QStringLiteral("Return"); }

// One switch to flip: where the keyboard is put for it (a list on one of its rows, or the switch itself).
struct Target {
    QString name;
    QPointer<QAbstractItemView> list;  // null: the switch is a stop of its own
    int row = -1;
    QPointer<QAbstractButton> button;
};

class SwitchWalk {
public:
    SwitchWalk(ui::Window& window, QWidget& layer, const std::function<void()>& settle)
        : window_(window), layer_(layer), settle_(settle) {}

    std::vector<std::string> run() {
        const QPointer<QWidget> before = QApplication::focusWidget();
        for (Target& target : targets()) {
            for (const int key : {Qt::Key_Space, Qt::Key_Return}) {
                if (!flipTwice(target, key)) break;
            }
            if (window_.frontLayer() != &layer_) break;  // a key brought something in front: the walk stops
        }
        if (before && before->isVisible()) {
            before->setFocus(Qt::OtherFocusReason);
        } else {
            window_.setFocus(Qt::OtherFocusReason);
        }
        window_.keyboardFocus().endKeyboardUse();
        return faults_;
    }

private:
    std::vector<Target> targets() const {
        std::vector<Target> found;
        for (QWidget* view : ui::KeyboardFocus::seenOrder(&layer_)) {
            if (auto* list = qobject_cast<QAbstractItemView*>(view); list && isRowList(*list)) {
                const QAbstractItemModel* model = list->model();
                for (int r = 0; r < model->rowCount(list->rootIndex()); ++r) {
                    const QModelIndex row = model->index(r, 0, list->rootIndex());
                    if (!ui::KeyboardFocus::rowTakesKeyboard(*list, row)) continue;
                    const std::vector<QWidget*> controls = ui::KeyboardFocus::rowControls(*list, row);
                    if (controls.size() != 1 || !isSwitch(controls.front())) continue;
                    found.push_back({rowName(*list, row), list, r, qobject_cast<QAbstractButton*>(controls.front())});
                }
            } else if (isSwitch(view) && ui::KeyboardFocus::takesTabFocus(view) &&
                       !ui::KeyboardFocus::listOfRow(view)) {
                found.push_back({nameOf(view), nullptr, -1, qobject_cast<QAbstractButton*>(view)});
            }
        }
        return found;
    }

    // A list whose rows the keyboard moves among (one column), as `KeyboardFocus` takes it.
    static bool isRowList(const QAbstractItemView& list) {
        if (!list.model() || list.model()->columnCount(list.rootIndex()) != 1) return false;
        if (auto* listView = qobject_cast<const QListView*>(&list)) {
            return listView->viewMode() == QListView::ListMode && listView->flow() == QListView::TopToBottom;
        }
        return qobject_cast<const QTableView*>(&list) || qobject_cast<const QTreeView*>(&list);
    }

    static QString nameOf(const QWidget* widget) {
        return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                              : widget->objectName();
    }

    static QString rowName(const QAbstractItemView& list, const QModelIndex& row) {
        QString text = row.data(Qt::AccessibleTextRole).toString();
        if (text.isEmpty()) text = row.data(Qt::DisplayRole).toString();
        if (QWidget* cell = list.indexWidget(row); text.isEmpty() && cell) text = cell->objectName();
        return nameOf(&list) + QStringLiteral(" row ") + QString::number(row.row()) +
               (text.isEmpty() ? QString() : QStringLiteral(" \"") + text + QLatin1Char('"'));
    }

    // The switch of `target` now: a list may have made its row's cell again after a flip.
    QAbstractButton* switchOf(Target& target) const {
        if (!target.list) return target.button;
        const QModelIndex row = target.list->model()->index(target.row, 0, target.list->rootIndex());
        const std::vector<QWidget*> controls = ui::KeyboardFocus::rowControls(*target.list, row);
        target.button = controls.size() == 1 && isSwitch(controls.front())
                            ? qobject_cast<QAbstractButton*>(controls.front())
                            : nullptr;
        return target.button;
    }

    // The keyboard on the target, as a person puts it there: on the list at the row, or on the switch.
    bool focusOn(Target& target) {
        if (target.list) {
            if (!target.list->isVisible()) return false;
            target.list->setFocus(Qt::TabFocusReason);
            const QModelIndex row = target.list->model()->index(target.row, 0, target.list->rootIndex());
            if (target.list->selectionModel()) {
                target.list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
            } else {
                target.list->setCurrentIndex(row);
            }
            return QApplication::focusWidget() == target.list;
        }
        if (!target.button || !target.button->isVisible()) return false;
        target.button->setFocus(Qt::TabFocusReason);
        return QApplication::focusWidget() == target.button;
    }

    void press(int key) {
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QWidget* to = QApplication::focusWidget();
            if (!to || to->window() != &window_) to = &window_;
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QApplication::sendEvent(to, &event);
        }
        if (settle_) settle_();
    }

    // Each switch of the layer and whether it is on; a switch a list made again meanwhile is gone, not another.
    std::vector<std::pair<QPointer<QAbstractButton>, bool>> states() const {
        std::vector<std::pair<QPointer<QAbstractButton>, bool>> checked;
        for (QAbstractButton* button : layer_.findChildren<QAbstractButton*>()) {
            if (isSwitch(button)) checked.emplace_back(button, button->isChecked());
        }
        return checked;
    }

    // `key` pressed twice with the keyboard on `target`: the switch flips and back, and no other switch moves.
    // False when the walk cannot go on with this target.
    bool flipTwice(Target& target, int key) {
        for (const bool back : {false, true}) {
            QAbstractButton* button = switchOf(target);
            if (!button || !focusOn(target)) {
                fault(target.name + QStringLiteral(": the keyboard cannot be put on it"));
                return false;
            }
            const bool was = button->isChecked();
            const auto others = states();
            press(key);
            if (window_.frontLayer() != &layer_) {
                fault(keyName(key) + QStringLiteral(" on ") + target.name +
                      QStringLiteral(" brought something in front of the screen"));
                return false;
            }
            button = switchOf(target);
            if (!button || button->isChecked() == was) {
                fault(keyName(key) + QStringLiteral(" on ") + target.name +
                      (back ? QStringLiteral(" does not flip its switch back")
                            : QStringLiteral(" does not flip its switch")));
                return false;
            }
            for (const auto& [other, checked] : others) {
                if (other && other != button && other->isChecked() != checked) {
                    fault(keyName(key) + QStringLiteral(" on ") + target.name + QStringLiteral(" also flips ") +
                          nameOf(other));
                }
            }
        }
        return true;
    }

    void fault(const QString& text) { faults_.push_back(text.toStdString()); }

    ui::Window& window_;
    QWidget& layer_;
    const std::function<void()>& settle_;
    std::vector<std::string> faults_;
};

}  // namespace

std::vector<std::string> switchFaults(ui::Window& window, const std::function<void()>& settle) {
    QWidget* layer = window.frontLayer();
    if (!layer) return {"no screen in front"};
    return SwitchWalk(window, *layer, settle).run();
}

}  // namespace shell
