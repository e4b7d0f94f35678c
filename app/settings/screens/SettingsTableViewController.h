#pragma once

#include <QCheckBox>
#include <QPointer>
#include <memory>
#include <optional>

#include "controls/SwitchControl.h"
#include "settings/SettingsTableModel.h"
#include "settings/screens/SettingsServices.h"
#include "ui/ViewController.h"

class EmailPresenter;
class QButtonGroup;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;
namespace core {
class ObserverToken;
}
namespace shell {
class PushUpButtonView;
}

namespace settings {

// The on/off switch every screen shares.
using SettingsSwitch = shell::SwitchControl;

// The Settings tab's root: seven sections (detection method, sound on/off with the voice, the five sounds,
// further settings and the screens they lead to, the counter picture, about, data). The decisions are
// `SettingsTableModel`'s; the screen builds the rows, forwards taps and shows the outcome. Five taps on the
// navigation bar open the debug menu. Main thread.
class SettingsTableViewController : public ui::ViewController {
public:
    explicit SettingsTableViewController(SettingsServices services = SettingsServices::current());
    ~SettingsTableViewController() override;

    // Outlets.
    QPointer<QCheckBox> soundSwitch;
    QPointer<QCheckBox> countdownTimerSwitch;
    QPointer<QWidget> sensorSegmentedControl;
    QPointer<QLabel> appleHealthStatusLabel;
    QPointer<shell::PushUpButtonView> pushUpButtonView;

    const SettingsTableModel& model() const { return model_; }
    // The row titles of `section` as shown now (empty rows for a hidden section).
    QStringList rowTitles(Section section) const;
    // The header and footer shown for `section` (empty: none).
    QString headerText(Section section) const;
    QString footerText(Section section) const;
    // What the Voice row says it speaks with: the chosen voice's name, or "System Default" when none is chosen
    // or the chosen one is no longer installed (the spoken count then uses the default).
    QString voiceText() const;
    // The selected segment; none when no segment is selected.
    std::optional<int> selectedSegment() const;
    bool isRestoringFromBackup() const { return restore_.isRestoring(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // Actions.
    void didSelectRow(Section section, int row);
    void segmentChosen(int index);
    void soundSwitched(bool on);
    void countdownTimerSwitched(bool on);
    void circleImageButtonPressed();
    void debugMenu();
    void willEnterForeground() { updateHealthStatusLabel(); }

    // The picture flow.
    void presentImagePicker();
    void presentImageCropper(const QImage& image);
    void removeCustomImage();
    void presentDeleteAllAlert();
    void restoreFromBackup();

protected:
    void loadView() override;

private:
    struct RowRef {
        Section section;
        int row;
    };
    void setupSensorSegments();
    void reloadData();
    void updatePushUpButtonPreview();
    void updateHealthStatusLabel();
    void openScreen(const QString& identifier);
    void presentErrorAlert();
    void presentCameraDeniedAlert();
    void presentPictureError(const QString& message);
    QWidget* makeCell(Section section, int row);

    SettingsServices services_;
    SettingsServices::DemoPlayer demoSoundManager_;
    SettingsTableModel model_;
    SoundDemonstration soundDemo_;
    BackupRestoreGate restore_;
    std::unique_ptr<EmailPresenter> emailPresenter_;
    QPointer<QListWidget> table_;
    QPointer<QButtonGroup> segments_;
    std::vector<RowRef> rowOfItem_;  // by list row; section -1 for headers and footers
    std::unique_ptr<core::ObserverToken> foregroundObserver_;
};

}  // namespace settings
