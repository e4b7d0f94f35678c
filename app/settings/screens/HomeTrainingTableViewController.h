#pragma once

#include <QPointer>
#include <QString>
#include <vector>

#include "ui/ViewController.h"

class QListWidget;
class QWidget;

namespace settings {

// A table screen of two rows per section, each row the reusable cell "HomeTrainingCell"; where the table has no
// such cell to give, the row is a plain cell. Nothing in the app presents it: it is reached by its name only.
class HomeTrainingTableViewController : public ui::ViewController {
public:
    static constexpr const char* kCellIdentifier = "HomeTrainingCell";

    // `reusableCells`: the identifiers of the cells the table can give (the interface file's has
    // "HomeTrainingCell").
    explicit HomeTrainingTableViewController(std::vector<QString> reusableCells = {
                                                 QString::fromLatin1(kCellIdentifier)});
    ~HomeTrainingTableViewController() override;

    int numberOfSections() const { return 1; }
    int numberOfRowsInSection(int /*section*/) const { return 2; }
    // The cell of a row: "HomeTrainingCell" when the table can give one, else a plain cell.
    QWidget* cellForRow(int section, int row);
    // A new cell of a kind the table gives, or null when it gives none of that identifier.
    QWidget* dequeueReusableCell(const QString& identifier) const;

protected:
    void loadView() override;

private:
    void reloadData();

    std::vector<QString> reusableCells_;
    QPointer<QListWidget> table_;
};

}  // namespace settings
