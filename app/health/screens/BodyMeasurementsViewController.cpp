/*
 * Shows the health access status and four body values (height, weight, sex, age) as rows of a
 * list, with a non-selectable gap row between the status and the values. `update` rebuilds every
 * label from the authorization status and the stored measurements, and it is run when the view
 * loads, when the app returns to the foreground or becomes active, and when the access decision
 * changes. A click on the status runs the health access flow, presented from the parent screen
 * when embedded. A click on a value goes to the delegate, which decides what to edit.
 */
#include "health/screens/BodyMeasurementsViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "core/Date.h"
#include "dispatch/Queue.h"
#include "health/screens/HealthAlerts.h"
#include "healthstore/HealthStore.h"
#include "ports/BodyMeasurements.h"
#include "ports/HealthKitSetupAssistant.h"
#include "ui/Application.h"
#include "ui/Resources.h"

namespace health {
namespace {

// List rows: the status, a section gap, then the four values.
constexpr int kStatusRow = 0;
// Row 1 is the gap, so list row 3 is value row 1 and list row 5 is value row 3.
constexpr int kFirstValueRow = 2;

// Labels default to 17-point system type.
QLabel* makeLabel(const QString& text, QWidget* parent, double size = 17) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui::systemFont(size));
    return label;
}

}  // namespace

BodyMeasurementsViewController::BodyMeasurementsViewController(HealthScreenServices services)
    : services_(std::move(services)) {}

void BodyMeasurementsViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("bodyMeasurementsView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);

    table_ = new QListWidget(view);
    table_->setObjectName(QStringLiteral("bodyMeasurementsTable"));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSpacing(0);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows as wide as the list, which follows the window: without it the list keeps its widest width so far, and a
    // narrower window cuts the values at the rows' right ends.
    table_->setWordWrap(true);
    table_->setStyleSheet(QStringLiteral("QListWidget { background: black; outline: none; }"
                                         "QListWidget::item { background: %1; border-bottom: 1px solid #38383a; }"
                                         "QListWidget::item:selected { background: %2; }"
                                         "QListWidget::item:disabled { background: black; border: none; }")
                              .arg(cellColor.name(), selectionColor.name()));
    layout->addWidget(table_);

    // The value label is handed back through `value`, so `update` can set its text later; only the
    // status row gets a chevron.
    const auto addRow = [this](const QString& name, const QString& title, QLabel** value, bool disclosure) {
        auto* item = new QListWidgetItem(table_);
        auto* cell = new QWidget;
        cell->setObjectName(name);
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(20, 0, 16, 0);
        auto* titleLabel = makeLabel(title, cell);
        titleLabel->setStyleSheet(QStringLiteral("color: white;"));
        row->addWidget(titleLabel);
        row->addStretch(1);
        *value = makeLabel(QString(), cell);
        (*value)->setObjectName(name + QStringLiteral("Label"));
        row->addWidget(*value);
        if (disclosure) {
            auto* chevron = makeLabel(QStringLiteral("›"), cell, 22);
            chevron->setStyleSheet(QStringLiteral("color: #5a5a5f;"));
            row->addWidget(chevron);
        }
        item->setSizeHint(QSize(0, 50));
        table_->setItemWidget(item, cell);
    };
    addRow(QStringLiteral("status"), QStringLiteral("Health Records"), &statusLabel_, true);
    auto* gap = new QListWidgetItem(table_);
    // With no flags the gap is neither selectable nor enabled, so the disabled style draws it
    // black.
    gap->setFlags(Qt::NoItemFlags);
    gap->setSizeHint(QSize(0, 36));
    addRow(QStringLiteral("height"), QStringLiteral("Height"), &heightLabel_, false);
    addRow(QStringLiteral("weight"), QStringLiteral("Weight"), &weightLabel_, false);
    addRow(QStringLiteral("gender"), QStringLiteral("Sex"), &genderLabel_, false);
    addRow(QStringLiteral("age"), QStringLiteral("Age"), &ageLabel_, false);

    connect(table_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = table_->row(item);
        // A click on the gap row matches neither branch and is ignored.
        if (row == kStatusRow) {
            didSelectRow(0, 0);
        } else if (row >= kFirstValueRow) {
            didSelectRow(1, row - kFirstValueRow);
        }
    });
    setView(view);
}

BodyMeasurementsViewController::~BodyMeasurementsViewController() = default;

void BodyMeasurementsViewController::viewDidLoad() {
    // Value labels take the theme colour; the status label gets its colour in `update`.
    const QString theme = QStringLiteral("color: %1;").arg(shell::themeColor().name());
    for (QLabel* label : {heightLabel_, weightLabel_, genderLabel_, ageLabel_}) label->setStyleSheet(theme);
    // The tokens end the observation with the table: no delivery runs after it.
    auto& center = core::NotificationCenter::defaultCenter();
    // Observers are delivered on the main queue, where the labels live.
    foregroundObserver_ = center.addObserver(ui::Application::willEnterForegroundNotification, nullptr,
                                             dispatch::Queue::main(), [this](const core::Notification&) { update(); });
    activeObserver_ = center.addObserver(ui::Application::didBecomeActiveNotification, nullptr, dispatch::Queue::main(),
                                         [this](const core::Notification&) { update(); });
    // Access allowed or denied on the permissions page over this screen: the status at once, the values the
    // records give now once read.
    decisionObserver_ = center.addObserver(
        healthstore::Store::decisionDidChangeNotification, nullptr, dispatch::Queue::main(),
        [this](const core::Notification&) {
            update();
            // The refresh can finish after the screen is gone; the `QPointer` then reads null and
            // nothing is updated.
            refreshHealthMeasurements(services_.records, [screen = QPointer<BodyMeasurementsViewController>(this)] {
                if (screen) screen->update();
            });
        });
    update();
}

void BodyMeasurementsViewController::update() {
    // Notifications and completion handlers can arrive before the labels exist; until then there
    // is nothing to update.
    if (!isViewLoaded()) return;
    const auto status = static_cast<HealthAuthorizationStatus>(services_.healthSetup->authorizationStatus());
    // The current time is passed in so age is counted from the stored birthday as of now.
    const BodyMeasurementsRows rows = BodyMeasurementsRows::make(status, BodyMeasurements::load(), core::Date::now());
    statusLabel_->setText(QString::fromStdString(rows.status));
    QColor color = textColor;
    switch (rows.statusColor) {
        case BodyMeasurementsRows::StatusColor::grey:
            color = QColor(142, 142, 147);
            break;
        case BodyMeasurementsRows::StatusColor::theme:
            color = shell::themeColor();
            break;
        case BodyMeasurementsRows::StatusColor::red:
            color = QColor(255, 59, 48);
            break;
        // White keeps the default text colour set above.
        case BodyMeasurementsRows::StatusColor::white:
            break;
    }
    statusLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    heightLabel_->setText(QString::fromStdString(rows.height));
    weightLabel_->setText(QString::fromStdString(rows.weight));
    genderLabel_->setText(QString::fromStdString(rows.sex));
    ageLabel_->setText(QString::fromStdString(rows.age));
}

void BodyMeasurementsViewController::didSelectRow(int section, int row) {
    if (table_) {
        // The selection highlight is cleared at once, so a row does not stay marked after it is
        // clicked.
        table_->clearSelection();
        const int listRow = section == 0 ? kStatusRow : kFirstValueRow + row;
        if (QListWidgetItem* item = table_->item(listRow))
            table_->scrollToItem(item, QAbstractItemView::PositionAtBottom);
    }
    if (section == 0) {
        healthStatusSelected();
        return;
    }
    // A value click does nothing without a delegate.
    if (delegate_) delegate_->didSelectMeasurement(bodyMeasurementRow(section, row));
}

void BodyMeasurementsViewController::healthStatusSelected() {
    // Embedded, the table presents from the screen around it.
    ui::ViewController& presenter = parentViewController() ? *parentViewController() : *this;
    QPointer<BodyMeasurementsViewController> guard(this);
    // Once access is decided, the status is refreshed at once and again after the health values
    // have been read.
    healthStatusTapped(presenter, *services_.healthSetup, guard, [guard, records = services_.records] {
        guard->update();
        refreshHealthMeasurements(records, [guard] {
            if (guard) guard->update();
        });
    });
}

}  // namespace health
