#pragma once

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

#include "controls/SelfIdentifiable.h"
#include "stats/ExportScreenModel.h"

namespace stats {

class ExportOptionTableViewCell;

// What an option row needs of the screen that owns it.
class ExportOptionTableViewCellDelegate {
public:
    virtual ~ExportOptionTableViewCellDelegate() = default;
    // The entry `index` of the row's menu was chosen.
    virtual void didSelectOption(ExportScreenModel::Row row, std::size_t index) = 0;
};

// One option row: its title on the left, the current choice with an up-and-down chevron on the right, and a
// button over the whole row that opens the menu of choices (and briefly highlights the row).
class ExportOptionTableViewCell : public QWidget, public shell::SelfIdentifiable<ExportOptionTableViewCell> {
public:
    explicit ExportOptionTableViewCell(QWidget* parent = nullptr);

    QLabel* titleLabel = nullptr;
    QLabel* detailLabel = nullptr;
    QPushButton* button = nullptr;
    QMenu* menu = nullptr;

    // Builds the title and the menu of the row (once) and shows `detail` as the current choice.
    void configure(ExportScreenModel::Row row, const std::string& detail, ExportOptionTableViewCellDelegate* delegate);
    // Shows another current choice.
    void setDetail(const std::string& detail);
    void displayMenu();
    bool isHighlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHighlighted(bool highlighted);

    ExportScreenModel::Row row_ = ExportScreenModel::Row::dateRange;
    ExportOptionTableViewCellDelegate* delegate_ = nullptr;
    bool configured_ = false;
    bool highlighted_ = false;
};

}  // namespace stats
