#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "core/Error.h"
#include "stats/ExportScreenModel.h"
#include "stats/screens/ExportOptionTableViewCell.h"
#include "ui/ViewController.h"

class Preferences;
class WorkoutContext;
namespace shell {
class ShareService;
}

namespace stats {

class ExportTableViewCell;

// The export screen: the date range, format and interval rows, each with its menu, and the Export row, which
// writes the workouts of the range in the chosen format and offers the file on the share sheet.
class ExportTableViewController : public ui::ViewController,
                                  public shell::SelfIdentifiable<ExportTableViewController>,
                                  public ExportOptionTableViewCellDelegate {
public:
    // The settings and the store must outlive the screen.
    struct Dependencies {
        Preferences& preferences;
        WorkoutContext& workouts;
        std::shared_ptr<shell::ShareService> share;  // offers the written file
        std::filesystem::path exportFolder;  // where exports are written before sharing; default: in the data folder
    };

    explicit ExportTableViewController(Dependencies dependencies);
    ~ExportTableViewController() override;

    const ExportScreenModel& model() const { return *model_; }
    ExportOptionTableViewCell* cell(ExportScreenModel::Row row) const;
    ExportTableViewCell* exportCell() const { return exportCell_; }

    void didSelectOption(ExportScreenModel::Row row, std::size_t index) override;
    // Writes the export and hands it to the share sheet; a failure shows "Export Failed".
    void exportData();
    void showExportFailedAlert(const core::Error& error);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void reloadData();

    Dependencies dependencies_;
    std::unique_ptr<ExportScreenModel> model_;
    std::vector<ExportOptionTableViewCell*> cells_;
    ExportTableViewCell* exportCell_ = nullptr;
};

}  // namespace stats
