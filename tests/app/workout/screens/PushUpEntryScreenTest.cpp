// The manual-entry screen in a window: the Add button follows the count field, one picker switches between
// date and time, and the entry's labels show the chosen date. Its pictures go to $PLIMSET_RENDER_DIR when set.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ScreenFixture.h"
#include "workout/screens/PushUpEntryContainerViewController.h"

using workout::PushUpEntryContainerViewController;
using workout::PushUpEntryField;
using workout::PushUpEntryPicker;

class PushUpEntryScreenTest : public ScreenFixture {
protected:
    PushUpEntryContainerViewController* open(std::optional<core::Date> day = std::nullopt) {
        auto screen = std::make_unique<PushUpEntryContainerViewController>(*workouts);
        auto* entry = screen.get();
        if (day) entry->selectDate(*day);
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::make_unique<ui::NavigationController>(std::move(screen)));
        window->makeKeyAndVisible();
        settle();
        return entry;
    }
};

TEST_F(PushUpEntryScreenTest, TheAddButtonFollowsTheCountAndOnePickerServesDateAndTime) {
    PushUpEntryContainerViewController* entry = open(core::Date::fromSecondsSince1970(1709195442.0));
    auto* table = entry->pushUpEntryTableViewController();
    EXPECT_EQ(table->dateLabel->text(), "February 29, 2024");
    EXPECT_EQ(table->timeLabel->text(), "2:07 PM");
    EXPECT_TRUE(table->dateLabel->isVisible());
    EXPECT_GT(table->dateLabel->width(), 0);
    EXPECT_EQ(table->selectedField(), PushUpEntryField::pushUps);
    EXPECT_FALSE(entry->addButton()->isEnabled());
    table->pushUpTextField->setText("12");
    EXPECT_TRUE(entry->addButton()->isEnabled());
    table->pushUpTextField->clear();
    EXPECT_FALSE(entry->addButton()->isEnabled());

    struct Step {
        int row;
        bool pickerShown;
        PushUpEntryPicker mode;
        bool typing;
    };
    for (const Step& step :
         {Step{0, true, PushUpEntryPicker::date, false}, Step{1, true, PushUpEntryPicker::time, false},
          Step{2, false, PushUpEntryPicker::time, true}}) {
        SCOPED_TRACE(step.row);
        table->didSelectRow(step.row);
        EXPECT_EQ(!entry->datePicker()->isHidden(), step.pickerShown);
        if (step.pickerShown) {
            EXPECT_EQ(entry->datePicker()->mode(), step.mode);
        }
        EXPECT_EQ(!table->pushUpTextField->isReadOnly(), step.typing);
    }
    if (const char* dir = std::getenv("PLIMSET_RENDER_DIR")) {
        table->didSelectRow(0);
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "entry-test.png"));
    }
}
