/*
 * Builds a list with one 44-pixel item for each section and row the controller reports: 1 × 2 = 2
 * items. Each item gets a fresh cell widget named "HomeTrainingCell" when that identifier is in
 * `reusableCells_`, and "plainCell" otherwise. The list is filled once, when the view loads.
 */
#include "settings/screens/HomeTrainingTableViewController.h"

#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/ViewHelpers.h"

namespace settings {
namespace {

constexpr int kHomeTrainingRowHeight = 44;

QWidget* makeHomeTrainingCell(const QString& name) {
    auto* cell = new QWidget;
    cell->setObjectName(name);
    // Cells ignore the mouse, so clicks pass through to the list item.
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    return cell;
}

}  // namespace

HomeTrainingTableViewController::HomeTrainingTableViewController(std::vector<QString> reusableCells)
    : reusableCells_(std::move(reusableCells)) {}

HomeTrainingTableViewController::~HomeTrainingTableViewController() = default;

void HomeTrainingTableViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("homeTrainingView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new QListWidget(view);
    table_->setObjectName(QStringLiteral("homeTrainingTable"));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setStyleSheet(
        QStringLiteral("QListWidget { background: black; outline: none; }"
                       "QListWidget::item { background: #1c1c1e; border-bottom: 1px solid #38383a; }"));
    layout->addWidget(table_);
    setView(view);
    reloadData();
}

// Each call makes a new widget rather than handing back an old one. The list takes the widget over
// through `setItemWidget`.
QWidget* HomeTrainingTableViewController::dequeueReusableCell(const QString& identifier) const {
    if (std::find(reusableCells_.begin(), reusableCells_.end(), identifier) == reusableCells_.end()) return nullptr;
    return makeHomeTrainingCell(identifier);
}

QWidget* HomeTrainingTableViewController::cellForRow(int /*section*/, int /*row*/) {
    // An empty `reusableCells_` makes every row a "plainCell".
    if (QWidget* cell = dequeueReusableCell(QString::fromLatin1(kCellIdentifier))) return cell;
    return makeHomeTrainingCell(QStringLiteral("plainCell"));
}

void HomeTrainingTableViewController::reloadData() {
    if (!table_) return;
    // The list is cleared first, so calling again does not duplicate rows.
    table_->clear();
    for (int section = 0; section < numberOfSections(); ++section) {
        for (int row = 0; row < numberOfRowsInSection(section); ++row) {
            auto* item = new QListWidgetItem(table_);
            item->setSizeHint({0, kHomeTrainingRowHeight});
            table_->setItemWidget(item, cellForRow(section, row));
        }
    }
}

}  // namespace settings
