/*
 * Lists a day's workouts, one row each with a small counter, the workout name, the time range and
 * a disclosure mark. A tap opens that workout's page. reloadData rebuilds the rows from viewModels
 * and fixes the list's height to the sum of its rows. Its own scroll bars are off, so the
 * surrounding page scrolls it. A tapped row gets a DayWorkoutDetailViewController with the same
 * services and the list's deletion handler, which is pushed onto the navigation controller.
 */
#include "history/screens/DayWorkoutsTableViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "controls/PushUpButtonView.h"
#include "history/screens/DayWorkoutDetailViewController.h"
#include "support/LocalizedStrings.h"
#include "ui/NavigationController.h"

namespace history {
namespace {

// The separators' and a selected row's colour.
const QColor kListColour = QColor::fromRgbF(0.196f, 0.196f, 0.2f, 1.0f);
// Every row has this height; contentHeight multiplies it by the row count, so three workouts give
// 252 pixels.
constexpr int kRowHeight = 84;
constexpr int kRowCounterSide = 60;

// Makes a named label with the given pixel size, weight and colour, parented to `parent`.
QLabel* label(QWidget* parent, const char* name, int pixels, bool bold, const QColor& colour) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont font = l->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    l->setFont(font);
    // A style sheet, not a palette: the list's style sheet reaches the rows' labels.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    return l;
}

}  // namespace

DayWorkoutCell::DayWorkoutCell(QWidget* parent) : QWidget(parent) {
    setObjectName(identifier());
    // Clicks pass through the cell to the list item beneath it, so the list's itemClicked still
    // fires.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(14);
    pushUpButtonView = new shell::PushUpButtonView(this);
    pushUpButtonView->setFixedSize(kRowCounterSide, kRowCounterSide);
    pushUpButtonView->setThemedBorderWidth(5);
    // Runs setup only once, in case the counter is already set up.
    if (!pushUpButtonView->isSetup()) pushUpButtonView->setup();
    // Rows show the count on the plain ring, never the counter's picture.
    if (pushUpButtonView->backgroundImageView) pushUpButtonView->backgroundImageView->setImage(QImage());
    pushUpButtonView->setRepLabelFont(25, 25);
    // The count is white on the ring's dark middle; like the row's own labels it takes its colour from a style
    // sheet, since the list's style sheet overrides a palette colour.
    pushUpButtonView->repLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    row->addWidget(pushUpButtonView);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    titleLabel = label(this, "workoutNameLabel", 18, true, Qt::white);
    subtitleLabel = label(this, "workoutTimeRangeLabel", 14, false, QColor(174, 174, 178));
    texts->addStretch(1);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    accessoryLabel = label(this, "disclosureIndicator", 20, true, QColor(120, 120, 124));
    row->addWidget(accessoryLabel);
}

void DayWorkoutCell::configure(const DayWorkoutViewModel& model) {
    pushUpButtonView->layoutIfNeeded();
    pushUpButtonView->setAccessibleName(QString::fromStdString(LocalizedStrings::pushUpCount(model.totalPushUps)));
    pushUpButtonView->repLabel->setText(QString::number(model.totalPushUps));
    pushUpButtonView->update();
    titleLabel->setText(QString::fromStdString(model.workoutName));
    subtitleLabel->setText(QString::fromStdString(model.dateTimeString));
    accessoryLabel->setText(QStringLiteral("\u203A"));  // the disclosure mark
}

DayWorkoutsTableViewController::DayWorkoutsTableViewController(DetailServices services)
    : services_(std::move(services)) {}

void DayWorkoutsTableViewController::loadView() {
    tableView = new QListWidget;
    tableView->setObjectName(identifier());
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One row at a time; the selected row takes the separator colour as its background.
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }"
                                            "QListWidget::item { border-bottom: 1px solid %1; }"
                                            "QListWidget::item:selected { background: %1; }")
                                 .arg(kListColour.name()));
    QObject::connect(tableView, &QListWidget::itemClicked, this,
                     [this](QListWidgetItem* item) { didSelectRow(tableView->row(item)); });
    setView(tableView);
}

void DayWorkoutsTableViewController::reloadData() {
    // Ensures tableView exists before it is cleared.
    view();
    // Removes the previous rows, so each call rebuilds the whole list from viewModels.
    tableView->clear();
    for (const DayWorkoutViewModel& model : viewModels) {
        auto* item = new QListWidgetItem(tableView);
        item->setSizeHint(QSize(0, kRowHeight));
        // Created without a parent; setItemWidget hands it to the list.
        auto* cell = new DayWorkoutCell;
        cell->configure(model);
        tableView->setItemWidget(item, cell);
    }
    // With an empty viewModels the height is 0, and the list takes no space.
    tableView->setFixedHeight(contentHeight());
}

int DayWorkoutsTableViewController::contentHeight() const { return static_cast<int>(viewModels.size()) * kRowHeight; }

void DayWorkoutsTableViewController::didSelectRow(int row) {
    // Ignores indexes outside viewModels, such as -1 when row() cannot find the item.
    if (row < 0 || row >= static_cast<int>(viewModels.size())) return;
    auto page = std::make_unique<DayWorkoutDetailViewController>(services_);
    page->view();
    // A copy of the row's record: a later change in the store does not change the page.
    page->configure(viewModels[static_cast<std::size_t>(row)]);
    // The same handler is passed to every opened page, so deleting there reaches whoever set it on
    // this list.
    page->setDeletionHandler(deletionHandler);
    // Without a navigation controller nothing is pushed, and the unique_ptr destroys the page when
    // the method returns.
    if (ui::NavigationController* navigation = navigationController())
        navigation->pushViewController(std::move(page), true);
}

}  // namespace history
