#pragma once

#include <QColor>

#include "health/BodyMeasurementPickers.h"
#include "health/BodyMeasurementsScreenModel.h"
#include "health/screens/BodyMeasurementsViewController.h"
#include "ui/ViewController.h"

class QCalendarWidget;
class QPushButton;

namespace health {

class PickerView;

// The Apple Health screen: the body measurement table, and a picker that slides up from the bottom for the
// value chosen. Each change is saved at once. Values the health records supply are not offered for editing.
class AppleHealthViewController : public ui::ViewController, public BodyMeasurementsViewControllerDelegate {
public:
    AppleHealthViewController();
    ~AppleHealthViewController() override;

    const QColor pickerBackgroundColor{23, 23, 23};

    void viewDidLoad() override;
    void didSelectMeasurement(BodyMeasurementRow row) override;
    void doneButtonPressed();
    void updateAge();

    BodyMeasurementsViewController* bodyMeasurementsViewController() const { return table_; }
    AppleHealthModel::Picker currentPicker() const { return model_.currentPicker(); }
    PickerView* weightPickerView() const { return weightPicker_; }
    PickerView* heightPickerView() const { return heightPicker_; }
    PickerView* genderPickerView() const { return genderPicker_; }
    QCalendarWidget* birthdayPickerView() const { return birthdayPicker_; }

protected:
    void loadView() override;

private:
    void showPicker(AppleHealthModel::Picker picker);
    void pickerDidSelect(AppleHealthModel::Picker picker, int row, int component);
    void presentHealthValueAlert(const std::string& stat);
    PickerView* pickerWidget(AppleHealthModel::Picker picker) const;

    AppleHealthModel model_;
    WeightPickerDataSource weightPickerDataSource_;
    HeightPickerDataSource heightPickerDataSource_;
    GenderPickerDataSource genderPickerDataSource_;
    BodyMeasurementsViewController* table_ = nullptr;
    QWidget* containerView_ = nullptr;
    QWidget* pickerArea_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    PickerView* weightPicker_ = nullptr;
    PickerView* heightPicker_ = nullptr;
    PickerView* genderPicker_ = nullptr;
    QCalendarWidget* birthdayPicker_ = nullptr;
};

}  // namespace health
