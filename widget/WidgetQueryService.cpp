#include "WidgetQueryService.h"

#include <optional>

#include "model/PushUp.h"
#include "store/Predicate.h"

namespace tallyboard {

void WidgetQueryService::fetchPushUps(core::Date date, Completion completion, const core::Calendar& calendar) const {
    fetchPushUps(UpdatedCoreDataStack::shared(), date, std::move(completion), calendar);
}

void WidgetQueryService::fetchPushUps(UpdatedCoreDataStack& stack, core::Date date, Completion completion,
                                      const core::Calendar& calendar) {
    const core::Date weekStart = startOfWeek(date, calendar);
    // Read on the calling thread while it holds the store's queue (no switch to the queue's thread and back), as
    // plain time stamps: a week of push-ups needs no object per push-up.
    std::optional<core::Result<std::vector<PushUpValue>>> read;
    stack.performAndWait([&](store::Context& context) {
        auto request = PushUp::fetchRequest();
        request.predicate = store::Key("timeStamp") >= store::Value(weekStart);
        // Ordered by the time stamp, so the store reads the week through the time stamps' index rather than
        // walking the whole table in row order; the counts do not depend on the order.
        request.sortDescriptors.push_back({"timeStamp", true});
        auto fetched = context.fetchValues(request, {"timeStamp"});
        if (!fetched) {
            read.emplace(fetched.error());
            return;
        }
        std::vector<PushUpValue> values;
        values.reserve(fetched.value().size());
        for (const auto& row : fetched.value()) values.push_back({row.front().date(), false});
        read.emplace(std::move(values));
    });
    completion(std::move(*read));
}

}  // namespace tallyboard
