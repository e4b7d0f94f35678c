#pragma once

#include <QColor>
#include <memory>

#include "core/NotificationCenter.h"
#include "health/BodyMeasurementsScreenModel.h"
#include "health/screens/HealthScreenServices.h"
#include "ui/ViewController.h"

class QLabel;
class QListWidget;

namespace health {

class BodyMeasurementsViewControllerDelegate {
public:
    virtual ~BodyMeasurementsViewControllerDelegate() = default;
    virtual void didSelectMeasurement(BodyMeasurementRow row) = 0;
};

// The table of the body measurement screen: the health records' status (section 0) and the height, weight,
// sex and age (section 1). Choosing the status acts on it; choosing a value tells the delegate.
class BodyMeasurementsViewController : public ui::ViewController {
public:
    explicit BodyMeasurementsViewController(HealthScreenServices services);
    ~BodyMeasurementsViewController() override;

    // Held weakly: the screen that embeds this table and outlives it.
    void setDelegate(BodyMeasurementsViewControllerDelegate* delegate) { delegate_ = delegate; }

    const QColor cellColor{28, 28, 30};  // 0.11, 0.11, 0.118
    const QColor textColor{Qt::white};
    const QColor selectionColor{50, 50, 51};  // 0.196, 0.196, 0.2

    void viewDidLoad() override;
    // Shows the status and the loaded measurements again; also run each time the app comes back to the front
    // while the table exists.
    void update();
    // Chooses the row (section, row), as a tap would.
    void didSelectRow(int section, int row);
    void healthStatusSelected();

    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* heightLabel() const { return heightLabel_; }
    QLabel* weightLabel() const { return weightLabel_; }
    QLabel* genderLabel() const { return genderLabel_; }
    QLabel* ageLabel() const { return ageLabel_; }
    QListWidget* tableView() const { return table_; }

protected:
    void loadView() override;

private:
    HealthScreenServices services_;
    BodyMeasurementsViewControllerDelegate* delegate_ = nullptr;
    QListWidget* table_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* heightLabel_ = nullptr;
    QLabel* weightLabel_ = nullptr;
    QLabel* genderLabel_ = nullptr;
    QLabel* ageLabel_ = nullptr;
    // Back in front (out of the background, or the window active again): the values may have changed meanwhile.
    std::unique_ptr<core::ObserverToken> foregroundObserver_;
    std::unique_ptr<core::ObserverToken> activeObserver_;
    std::unique_ptr<core::ObserverToken> decisionObserver_;
};

}  // namespace health
