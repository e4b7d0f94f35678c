#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

#include "AnsweringPrompt.h"
#include "TestEnvironment.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "health/BodyMeasurementsStore.h"
#include "health/HealthBodyMeasurements.h"
#include "health/HealthKitSetupAssistant.h"
#include "health/screens/AppleHealthViewController.h"
#include "health/screens/HealthPermissionViewController.h"
#include "health/screens/PickerView.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using health::AppleHealthViewController;
using health::BodyMeasurementRow;
using Picker = health::AppleHealthModel::Picker;

class AppleHealthScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::SettingsSuite::standard().removeValue("bdms");
        store = *healthstore::Store::open(folder.path() / "health.sqlite", "Plimset Pro");
        store->setPermissionPrompt(prompt);
        ::HealthKitSetupAssistant::install(
            std::make_shared<health::HealthKitSetupAssistant>(store, "promptedForHealthKit2"));
        BodyMeasurementsSource::install(health::BodyMeasurementsStore::shared());
        auto screen = std::make_unique<AppleHealthViewController>();
        health = screen.get();
        window.setRootViewController(std::make_unique<ui::NavigationController>(std::move(screen)));
        window.show();
        dispatch::drain();
    }
    void TearDown() override {
        health::HealthBodyMeasurements::setLatest(std::nullopt);
        ::HealthKitSetupAssistant::install(nullptr);
        BodyMeasurementsSource::install(nullptr);
        dispatch::drain();
    }
    ui::AlertController* alert() { return dynamic_cast<ui::AlertController*>(health->presentedViewController()); }
    health::BodyMeasurementsViewController& table() { return *health->bodyMeasurementsViewController(); }

    plimset::test::TemporaryFolder folder{"healthscreen"};
    std::shared_ptr<plimset::test::AnsweringPrompt> prompt = std::make_shared<plimset::test::AnsweringPrompt>();
    std::shared_ptr<healthstore::Store> store;
    ui::Window window;
    AppleHealthViewController* health = nullptr;
};

TEST_F(AppleHealthScreenTest, RowsOpenTheirPickerAndAPickedValueIsSavedAndShown) {
    EXPECT_EQ(table().weightLabel()->text(), "160 lb");
    EXPECT_EQ(table().statusLabel()->text(), "Tap to Connect");
    table().didSelectRow(1, 1);
    EXPECT_EQ(health->currentPicker(), Picker::weight);
    EXPECT_TRUE(health->weightPickerView()->isVisible());
    EXPECT_EQ(health->weightPickerView()->selectedRow(0), 110);
    table().didSelectRow(1, 0);  // switches to the height picker
    EXPECT_EQ(health->currentPicker(), Picker::height);
    EXPECT_FALSE(health->weightPickerView()->isVisible());
    EXPECT_EQ(health->heightPickerView()->selectedRow(0), 2);
    EXPECT_EQ(health->heightPickerView()->selectedRow(1), 6);
    table().didSelectRow(1, 0);  // the same row closes it
    EXPECT_EQ(health->currentPicker(), Picker::none);

    table().didSelectRow(1, 1);
    auto* column = dynamic_cast<QListWidget*>(ui::findControl(health->view(), QStringLiteral("weightPickerColumn0")));
    ASSERT_NE(column, nullptr);
    Q_EMIT column->itemClicked(column->item(130));
    EXPECT_EQ(BodyMeasurements::load().weight, 180);
    EXPECT_EQ(table().weightLabel()->text(), "180 lb");
    health->doneButtonPressed();
    EXPECT_EQ(health->currentPicker(), Picker::none);
}

TEST_F(AppleHealthScreenTest, AValueFromHealthShowsTheAlertInsteadOfAPicker) {
    health::HealthBodyMeasurements::setLatest(health::HealthBodyMeasurements{{}, 150.0, {}, {}});
    table().didSelectRow(1, 0);
    ASSERT_EQ(health->currentPicker(), Picker::height);
    table().didSelectRow(1, 1);
    EXPECT_EQ(health->currentPicker(), Picker::none);  // the open picker closes
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), "Health Sharing Enabled");
    EXPECT_TRUE(alert()->message().contains("sharing your weight from the Health app"));
    EXPECT_EQ(alert()->actionTitles(), (QStringList{"Ok", "Open Health"}));
}

TEST_F(AppleHealthScreenTest, TheStatusRowAsksThroughThePermissionSheetThenShowsTheAnswer) {
    prompt->setAnswer(healthstore::PermissionAnswer{{healthstore::ObjectType::workout}, {}});
    table().didSelectRow(0, 0);
    dispatch::drain();
    EXPECT_EQ(prompt->requests().size(), 1u);
    EXPECT_EQ(table().statusLabel()->text(), "Connected");
    table().didSelectRow(0, 0);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), "Health Sharing Enabled");
}

TEST_F(AppleHealthScreenTest, ThePermissionSheetAnswersOnceWithTheSwitchesTurnedOn) {
    std::vector<std::optional<healthstore::PermissionAnswer>> answers;
    {
        health::HealthPermissionViewController sheet(
            {{healthstore::ObjectType::workout, healthstore::ObjectType::activeEnergyBurned},
             {healthstore::ObjectType::height}},
            "Plimset Pro", [&](auto answer) { answers.push_back(answer); });
        sheet.view();
        auto* workouts = dynamic_cast<QAbstractButton*>(ui::findControl(sheet.view(), QStringLiteral("share:workout")));
        ASSERT_NE(workouts, nullptr);
        workouts->setChecked(true);
        sheet.allow();
        sheet.dontAllow();  // already answered
    }
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->share, healthstore::TypeSet{healthstore::ObjectType::workout});
    EXPECT_TRUE(answers[0]->read.empty());

    answers.clear();
    {
        health::HealthPermissionViewController sheet({{healthstore::ObjectType::workout}, {}}, "Plimset Pro",
                                                     [&](auto answer) { answers.push_back(answer); });
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);  // gone unanswered
}

}  // namespace
