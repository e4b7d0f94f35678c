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
            auto fetched = context.fetch(request);
            if (!fetched) {
                completion(fetched.error());
                return;
            }
            values.reserve(fetched.value().size());
            for (const auto& pushUp : fetched.value()) values.push_back({pushUp->timeStamp(), pushUp->isDeleted()});
        }
        // The widget keeps values, not objects: the objects of this read go again.
        context.releaseUnusedObjects();
        completion(std::move(values));
    });
}

}  // namespace tallyboard
