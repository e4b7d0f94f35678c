/*
 * A wheel-like picker built from side-by-side list columns, one per component. setColumns rebuilds
 * the columns between two stretches, and selectRow moves a column's choice without notifying.
 * choose is the path for clicks and key moves: it records the row and calls onSelect only on a
 * change. chosen_ holds each column's last chosen row, starting at -1, and keeps the two signals
 * from reporting one choice twice.
 */
#include "health/screens/PickerView.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollBar>
#include <algorithm>

#include "ui/Resources.h"

namespace health {

PickerView::PickerView(const QString& name, QWidget* parent) : QWidget(parent), background_(23, 23, 23) {
    setObjectName(name);
    setFixedHeight(216);
    // Auto-fill makes the palette's Window colour, set below, actually paint the background.
    setAutoFillBackground(true);
    setBackgroundColor(background_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
}

void PickerView::setBackgroundColor(const QColor& color) {
    background_ = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
}

void PickerView::setColumns(const std::vector<QStringList>& titles, const std::vector<int>& widths) {
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    // Deleting a column also takes it out of the layout; the loop below then removes what remains,
    // the stretches.
    for (QListWidget* column : columns_) delete column;
    columns_.clear();
    chosen_.clear();
    while (layout->count() > 0) delete layout->takeAt(0);
    layout->addStretch(1);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto* column = new QListWidget(this);
        column->setObjectName(objectName() + QStringLiteral("Column%1").arg(i));
        column->addItems(titles[i]);
        for (int row = 0; row < column->count(); ++row) column->item(row)->setTextAlignment(Qt::AlignCenter);
        // Columns past the end of `widths` fall back to 200 px.
        column->setFixedWidth(i < widths.size() ? widths[i] : 200);
        column->setFont(ui::systemFont(21));
        column->setFrameShape(QFrame::NoFrame);
        column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        column->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        column->setStyleSheet(
            QStringLiteral("QListWidget { background: transparent; color: white; outline: none; }"
                           "QListWidget::item { height: 36px; }"
                           "QListWidget::item:selected { background: rgba(118, 118, 128, 0.32);"
                           " color: white; border-radius: 8px; }"));
        const int component = static_cast<int>(i);
        connect(column, &QListWidget::itemClicked, this,
                [this, column, component](QListWidgetItem* item) { choose(column->row(item), component); });
        // A wheel: the row the keys move to (the arrows, Home, End, the page keys) is the chosen one.
        connect(column, &QListWidget::currentRowChanged, this, [this, component](int row) {
            // A cleared column reports row -1, which is not a choice.
            if (row >= 0) choose(row, component);
        });
        if (column->count() == 1) {
            // A single row (a unit) stands level with the chosen rows beside it.
            column->setFixedHeight(40);
            layout->addWidget(column, 0, Qt::AlignVCenter);
        } else {
            layout->addWidget(column);
        }
        columns_.push_back(column);
        chosen_.push_back(-1);
    }
    layout->addStretch(1);
}

void PickerView::selectRow(int row, int component) {
    if (component < 0 || component >= numberOfComponents()) return;
    QListWidget* column = columns_[static_cast<std::size_t>(component)];
    if (column->count() == 0) return;
    // Out-of-range rows are clamped: with 5 rows, 9 becomes 4 and -3 becomes 0.
    row = std::clamp(row, 0, column->count() - 1);
    // chosen_ is set before setCurrentRow, so the currentRowChanged signal that setCurrentRow
    // raises reaches choose with the same row and stops there. selectRow itself never calls
    // onSelect.
    chosen_[static_cast<std::size_t>(component)] = row;
    column->setCurrentRow(row);
    column->scrollToItem(column->item(row), QAbstractItemView::PositionAtCenter);
}

void PickerView::choose(int row, int component) {
    if (component < 0 || component >= numberOfComponents()) return;
    // A row picked again (a click on the chosen row, a key moving onto it) is no new choice.
    if (chosen_[static_cast<std::size_t>(component)] == row) return;
    selectRow(row, component);
    // onSelect receives the row as passed in, not the clamped one.
    if (onSelect) onSelect(row, component);
}

int PickerView::selectedRow(int component) const {
    if (component < 0 || component >= numberOfComponents()) return -1;
    // This is the column's current row, which is -1 while no row is current.
    return columns_[static_cast<std::size_t>(component)]->currentRow();
}

}  // namespace health
