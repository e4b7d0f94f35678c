#include "WidgetQueryService.h"

#include "model/PushUp.h"
#include "store/Predicate.h"

namespace tallyboard {

void WidgetQueryService::fetchPushUps(core::Date date, Completion completion, const core::Calendar& calendar) const {
    fetchPushUps(UpdatedCoreDataStack::shared(), date, std::move(completion), calendar);
}

void WidgetQueryService::fetchPushUps(UpdatedCoreDataStack& stack, core::Date date, Completion completion,
                                      const core::Calendar& calendar) {
    const core::Date weekStart = startOfWeek(date, calendar);
    stack.performInBackground([weekStart, completion = std::move(completion)](store::Context& context) {
        std::vector<PushUpValue> values;
        {
            auto request = PushUp::fetchRequest();
            request.predicate = store::Key("timeStamp") >= store::Value(weekStart);
            // Ordered by the time stamp, so the store reads the week through the time stamps' index rather than
            // walking the whole table in row order; the counts do not depend on the order.
            request.sortDescriptors.push_back({"timeStamp", true});
            auto fetched = context.fetch(request);
            if (!fetched) {
                completion(fetched.error());
                return;
            }
            values.reserve(fetched.value().size());
            for (const auto& pushUp : fetched.value()) values.push_back({pushUp->timeStamp(), pushUp->isDeleted()});
        }
        completion(std::move(values));
    });
}

}  // namespace tallyboard
