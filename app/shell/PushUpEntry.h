#pragma once

#include "core/Date.h"

namespace ui {
class ViewController;
}

// The manual push-up entry as the screens that open it see it, without linking the workout screens: the
// calendar gets the entry screen from the interface file "PushUpEntry" (a navigation controller around it) and
// reaches it through `PushUpEntryScreen`.
namespace shell {

// Told after a manual entry was saved.
class PushUpEntryContainerViewControllerDelegate {
public:
    virtual ~PushUpEntryContainerViewControllerDelegate() = default;
    // On the main thread, once the store has the `count` push-ups, before `entryScreen` closes.
    virtual void didAddPushUps(ui::ViewController& entryScreen, long long count) = 0;
};

// What a presenter sets before the entry screen's view loads.
class PushUpEntryScreen {
public:
    virtual ~PushUpEntryScreen() = default;
    // Not owned, held weakly: the delegate must be a QObject (a screen), so that its going away is noticed.
    virtual void setDelegate(PushUpEntryContainerViewControllerDelegate* delegate) = 0;
    // The day to enter push-ups for, at the current time of day.
    virtual void selectDate(core::Date day) = 0;
};

}  // namespace shell
