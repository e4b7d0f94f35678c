/*
 * Builds and runs the export screen: the option rows in one rounded section and the Export row in
 * a second. The rows keep no choices of their own. ExportScreenModel, made from the preferences in
 * viewDidLoad, supplies each row's detail, and a menu choice goes through didSelectOption to the
 * model and back to the rows through reloadData. Export builds an ExportService from the model's
 * three selections, writes the file into the export folder and hands it to the share service, or
 * shows an alert with the error. loadView must run before viewDidLoad, because reloadData
 * configures the cells that loadView makes.
 */
#include "stats/screens/ExportTableViewController.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/ShareService.h"
#include "controls/ViewHelpers.h"
#include "core/Container.h"
#include "model/Preferences.h"
#include "session/WorkoutContext.h"
#include "stats/ExportService.h"
#include "stats/screens/ExportTableViewCell.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Resources.h"

namespace stats {

namespace {

// A rounded group of rows on the screen's black background.
QWidget* section(QWidget* parent, const std::vector<QWidget*>& rows) {
    auto* group = new QWidget(parent);
    // The object name is the style-sheet selector, so the background and rounded corners apply to
    // the group itself and not to the rows inside it.
    group->setObjectName(QStringLiteral("exportSection"));
    group->setAttribute(Qt::WA_StyledBackground, true);
    group->setStyleSheet(QStringLiteral("#exportSection { background: rgb(27, 27, 28); border-radius: 10px; }"));
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A one-pixel separator goes between rows and never before the first, so a section of
        // three rows gets two separators, each indented 16 pixels on the left.
        if (i > 0) {
            auto* separator = new QWidget(group);
            separator->setFixedHeight(1);
            separator->setAttribute(Qt::WA_StyledBackground, true);
            separator->setStyleSheet(QStringLiteral("background: rgb(56, 56, 58); margin-left: 16px;"));
            column->addWidget(separator);
        }
        column->addWidget(rows[i]);
    }
    return group;
}

}  // namespace

ExportTableViewController::ExportTableViewController(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {
    // An empty folder, which is what the registered factory passes, becomes an "exports" folder
    // inside the data folder.
    if (dependencies_.exportFolder.empty()) dependencies_.exportFolder = core::Container::dataFolder() / "exports";
    setTitle(QString::fromStdString(LocalizedStrings::lookup("Export")));
}

ExportTableViewController::~ExportTableViewController() = default;

void ExportTableViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("exportView"));
    shell::fillBlack(root);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(16, 24, 16, 24);
    column->setSpacing(32);

    std::vector<QWidget*> rows;
    // One cell is made for each entry of kRows, in order, so cells_[i] serves the row whose enum
    // value is i. cell() relies on this order.
    for (std::size_t i = 0; i < std::size(ExportScreenModel::kRows); ++i) {
        auto* cell = new ExportOptionTableViewCell(root);
        cells_.push_back(cell);
        rows.push_back(cell);
    }
    column->addWidget(section(root, rows));
    exportCell_ = new ExportTableViewCell(root);
    QObject::connect(exportCell_, &QPushButton::clicked, this, [this] { exportData(); });
    column->addWidget(section(root, {exportCell_}));
    column->addStretch(1);
    setView(root);
}

void ExportTableViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    model_ = std::make_unique<ExportScreenModel>(dependencies_.preferences);
    exportCell_->titleLabel->setText(QString::fromStdString(LocalizedStrings::lookup("Export")));
    reloadData();
}

ExportOptionTableViewCell* ExportTableViewController::cell(ExportScreenModel::Row row) const {
    // The row's enum value is used as the index. A value past the cells made returns null, which
    // reloadData skips.
    const auto index = static_cast<std::size_t>(row);
    return index < cells_.size() ? cells_[index] : nullptr;
}

void ExportTableViewController::reloadData() {
    for (ExportScreenModel::Row row : ExportScreenModel::kRows) {
        // The controller passes itself as the delegate, so menu choices come back to
        // didSelectOption.
        if (auto* c = cell(row)) c->configure(row, model_->detail(row), this);
    }
}

void ExportTableViewController::didSelectOption(ExportScreenModel::Row row, std::size_t index) {
    // Rows are reconfigured only when the model reports that the choice took. Before viewDidLoad
    // there is no model, and a choice is ignored.
    if (model_ && model_->choose(row, index)) reloadData();
}

void ExportTableViewController::exportData() {
    // Before viewDidLoad there is no model, and exporting does nothing.
    if (!model_) return;
    WorkoutContext& workouts = dependencies_.workouts;
    const ExportService service(model_->selectedOption(), model_->selectedDateRange(), model_->selectedInterval());
    // The result holds either the written file or an error, and the error is what the alert shows.
    auto file = service.exportToFile(workouts, dependencies_.exportFolder);
    if (!file) {
        showExportFailedAlert(file.error());
        return;
    }
    // Its name in the export folder may carry a number (an earlier export still held by a mail program): the
    // person is offered the plain one.
    dependencies_.share->exportFile(*file, service.fileName(), this);
}

void ExportTableViewController::showExportFailedAlert(const core::Error& error) {
    // The message joins a fixed retry hint with the error's localized description. Its single OK
    // action uses the cancel style.
    auto alert = std::make_unique<ui::AlertController>(
        QStringLiteral("Export Failed"),
        QStringLiteral("Please try again later. ") + QString::fromStdString(error.localizedDescription));
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    present(std::move(alert), true);
}

}  // namespace stats
