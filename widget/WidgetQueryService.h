#pragma once

#include <functional>
#include <vector>

#include "SimpleEntry.h"
#include "WidgetStore.h"
#include "core/Calendar.h"
#include "core/Date.h"
#include "core/Result.h"

namespace tallyboard {

// Reads the week's push-ups for the widget.
class WidgetQueryService {
public:
    using Completion = std::function<void(core::Result<std::vector<PushUpValue>>)>;

    // Every push-up stamped at or after the start of the week of `date`, read on the calling thread while it holds
    // the store's queue; the completion gets their values, or the error of a store that cannot be read, on the
    // calling thread before this returns. Providers call it from their worker thread.
    void fetchPushUps(core::Date date, Completion completion, const core::Calendar& calendar = appCalendar()) const;
    // The same on a given stack (tests, the benchmark).
    static void fetchPushUps(UpdatedCoreDataStack& stack, core::Date date, Completion completion,
                             const core::Calendar& calendar = appCalendar());
};

}  // namespace tallyboard
