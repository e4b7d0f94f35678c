#pragma once

#include <memory>
#include <optional>

#include "core/Date.h"
#include "store/Context.h"
#include "store/Object.h"

class PushUpSet;

// One counted push-up. Touched only on the store context's queue.
class PushUp : public store::Object {
public:
    static constexpr const char* entityName = "PushUp";
    enum Attribute : std::size_t { kTimeStamp, kHighestPoint, kLowestPoint };
    enum Relation : std::size_t { kSet };

    static store::TypedFetchRequest<PushUp> fetchRequest() { return {}; }
    static std::shared_ptr<PushUp> insert(store::Context& context) { return context.insert<PushUp>(); }

    // The one ordering of push-ups: a's time stamp strictly earlier than b's, a missing time stamp standing
    // for the current time (`now`, read once by callers that sort).
    static bool timeStampAscending(const PushUp& a, const PushUp& b);
    static bool timeStampAscending(const PushUp& a, const PushUp& b, core::Date now);

    std::optional<core::Date> timeStamp() const;
    void setTimeStamp(std::optional<core::Date> timeStamp);
    // Eye distances in centimetres, face tracking only; 0 otherwise.
    float highestPoint() const;
    void setHighestPoint(float centimetres);
    float lowestPoint() const;
    void setLowestPoint(float centimetres);

    std::shared_ptr<PushUpSet> set() const;
    void setSet(const std::shared_ptr<PushUpSet>& set);
};
