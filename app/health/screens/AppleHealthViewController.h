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
// Escape closes an open picker before it leaves the page.
class AppleHealthViewController : public ui::ViewController, public BodyMeasurementsViewControllerDelegate {
public:
    explicit AppleHealthViewController(HealthScreenServices services);
    ~AppleHealthViewController() override;

    const QColor pickerBackgroundColor{23, 23, 23};
    // A picker shown while none was slides up from below the screen's edge, easing out.
    static constexpr double slideDuration = 0.3;

    void viewDidLoad() override;
    void didSelectMeasurement(BodyMeasurementRow row) override;
    void doneButtonPressed();
    // Hides the picker shown, if any (Done, or Escape anywhere on the screen); a keyboard in it goes back to the
    // rows.
    void closePicker();
    void updateAge();

    BodyMeasurementsViewController* bodyMeasurementsViewController() const { return table_; }
    AppleHealthModel::Picker currentPicker() const { return model_.currentPicker(); }
    PickerView* weightPickerView() const { return weightPicker_; }
    PickerView* heightPickerView() const { return heightPicker_; }
    PickerView* genderPickerView() const { return genderPicker_; }
    QCalendarWidget* birthdayPickerView() const { return birthdayPicker_; }
    // The sheet that holds the pickers and the Done button, inside the strip at the bottom of the screen.
    QWidget* pickerSheet() const { return pickerSheet_; }

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HealthScreenServices services_;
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
    QWidget* pickerSheet_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    PickerView* weightPicker_ = nullptr;
    PickerView* heightPicker_ = nullptr;
    PickerView* genderPicker_ = nullptr;
    QCalendarWidget* birthdayPicker_ = nullptr;
};

}  // namespace health
