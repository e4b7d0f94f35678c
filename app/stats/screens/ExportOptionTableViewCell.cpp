/*
 * Builds one option row of the export screen: a title label, a right-aligned detail label and a
 * chevron image in a horizontal layout, with a flat transparent button stretched over them that
 * opens the row's menu. configure fills the title, object names and menu from ExportScreenModel
 * for a row and keeps the delegate, which each menu action calls with the row and the entry's
 * index. Opening the menu sets a highlight flag that paintEvent draws and a main-queue task clears
 * a quarter second later. resizeEvent keeps the button covering the whole row and above the
 * labels.
 */
#include "stats/screens/ExportOptionTableViewCell.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "dispatch/Queue.h"
#include "ui/Resources.h"

namespace stats {

namespace {

// How long the row stays highlighted after its menu opens, in seconds; displayMenu passes it to
// asyncAfter.
constexpr double kHighlightSeconds = 0.25;

// Gives the stem of the object names configure sets: for example, interval yields "intervalCell",
// "intervalRow", "intervalTitleLabel" and "intervalDetailLabel". A value outside the three cases
// falls past the switch to an empty stem.
const char* rowName(ExportScreenModel::Row row) {
    switch (row) {
        case ExportScreenModel::Row::dateRange:
            return "dateRange";
        case ExportScreenModel::Row::exportOption:
            return "exportOption";
        case ExportScreenModel::Row::interval:
            return "interval";
    }
    return "";
}

// An up chevron over a down chevron in light grey, made once.
const QPixmap& chevrons() {
    // The static lambda runs only on the first call, and every later call returns the same pixmap.
    static const QPixmap pixmap = [] {
        // The pixmap is made at twice the size with a device pixel ratio of 2, so the label shows
        // it as a 12 by 18 image with sharp edges on high-density screens. The path coordinates
        // below are in those 12 by 18 units.
        QPixmap p(12 * 2, 18 * 2);
        p.setDevicePixelRatio(2);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(174, 174, 178), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath path;
        path.moveTo(2.5, 7);
        path.lineTo(6, 3.5);
        path.lineTo(9.5, 7);
        path.moveTo(2.5, 11);
        path.lineTo(6, 14.5);
        path.lineTo(9.5, 11);
        painter.drawPath(path);
        return p;
    }();
    return pixmap;
}

}  // namespace

ExportOptionTableViewCell::ExportOptionTableViewCell(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(6);
    titleLabel = new QLabel(this);
    titleLabel->setFont(ui::systemFont(18));
    titleLabel->setStyleSheet(QStringLiteral("color: rgb(232, 232, 233);"));
    detailLabel = new QLabel(this);
    detailLabel->setFont(ui::systemFont(18));
    detailLabel->setStyleSheet(QStringLiteral("color: %1;").arg(shell::darkGray.name()));
    detailLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(chevrons());
    row->addWidget(titleLabel);
    row->addStretch(1);
    row->addWidget(detailLabel);
    row->addWidget(chevron);
    // The button lies over the whole row; it draws nothing itself.
    button = new QPushButton(this);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    button->setCursor(Qt::PointingHandCursor);
    // Clicks reach the button rather than the labels because resizeEvent raises it over them.
    QObject::connect(button, &QPushButton::clicked, this, [this] { displayMenu(); });
    menu = new QMenu(this);
    setMinimumHeight(50);
}

void ExportOptionTableViewCell::configure(ExportScreenModel::Row row, const std::string& detail,
                                          ExportOptionTableViewCellDelegate* delegate) {
    delegate_ = delegate;
    // The title, object names and menu are rebuilt only on the first call or when the row changes.
    // A reload that configures the same row again only swaps the detail and the delegate, and it
    // never adds the menu actions a second time.
    if (!configured_ || row != row_) {
        row_ = row;
        const QString name = QLatin1String(rowName(row));
        setObjectName(name + QStringLiteral("Cell"));
        button->setObjectName(name + QStringLiteral("Row"));
        titleLabel->setObjectName(name + QStringLiteral("TitleLabel"));
        detailLabel->setObjectName(name + QStringLiteral("DetailLabel"));
        titleLabel->setText(QString::fromStdString(ExportScreenModel::title(row)));
        // Clearing drops the actions of the previous row before the new row's entries are added.
        menu->clear();
        const auto items = ExportScreenModel::menuItems(row);
        for (std::size_t i = 0; i < items.size(); ++i) {
            QAction* action = menu->addAction(QString::fromStdString(items[i]));
            // Each action captures its index and reads row_ and delegate_ only when it is
            // triggered, so a later configure with another delegate takes effect without
            // reconnecting. With no delegate, the choice is ignored.
            QObject::connect(action, &QAction::triggered, this, [this, i] {
                if (delegate_) delegate_->didSelectOption(row_, i);
            });
        }
        configured_ = true;
    }
    setDetail(detail);
}

void ExportOptionTableViewCell::setDetail(const std::string& detail) {
    detailLabel->setText(QString::fromStdString(detail));
}

void ExportOptionTableViewCell::displayMenu() {
    setHighlighted(true);
    // The highlight clears 0.25 seconds later on the main queue, whether or not the menu is still
    // open.
    dispatch::Queue::main()->asyncAfter(kHighlightSeconds, this, [this] { setHighlighted(false); });
    // The menu opens just below the row, with its right edge 16 pixels in from the row's right
    // edge to match the layout margin. For example, a 375-wide row with a 120-wide menu opens it
    // at x 239.
    menu->popup(mapToGlobal(QPoint(width() - menu->sizeHint().width() - 16, height())));
}

void ExportOptionTableViewCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    update();
}

void ExportOptionTableViewCell::paintEvent(QPaintEvent*) {
    // The section draws the row's background; a highlighted row lights up over it.
    if (!highlighted_) return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.196f, 0.196f, 0.2f));
}

void ExportOptionTableViewCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // After each resize the button is sized to the whole row and raised above the labels added
    // before it, so it takes every click in the row.
    button->setGeometry(rect());
    button->raise();
}

}  // namespace stats
