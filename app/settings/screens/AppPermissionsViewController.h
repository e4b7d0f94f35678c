#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "shell/Permissions.h"
#include "ui/ViewController.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace settings {

// The app's permissions page: every entry the layers registered (camera, notifications, Health per type, the
// music library, the assistant) with its current decision and "Ask Again", "Allow" and "Deny". Each change
// goes to the layer at once; the page reads the decisions again each time it shows and after each change.
// Presented on its own (the "app-settings:" link), it has a Done button. Main thread.
class AppPermissionsViewController : public ui::ViewController {
public:
    using Source = std::function<const std::vector<shell::Permission>&()>;
    // `source` defaults to the program's registry.
    explicit AppPermissionsViewController(Source source = {});

    // The text shown for a decision.
    static QString decisionText(shell::PermissionDecision decision);

    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // Reads the decisions again and rebuilds the rows.
    void reloadData();

protected:
    void loadView() override;

private:
    // One entry's row: its title wraps in the width left beside its decision, and the row is as tall as that.
    struct Row {
        QListWidgetItem* item = nullptr;
        QPointer<QLabel> title;
        QPointer<QLabel> decision;
    };
    // Sets each row's height for the width the table has now.
    void fitRows();

    Source source_;
    std::vector<Row> rows_;
    QPointer<QListWidget> table_;
    QPointer<QPushButton> done_;
};

}  // namespace settings
