#include "GCHelper.h"

#include "ServiceSlot.h"

namespace {
ServiceSlot<GCHelper>& slot() {
    static ServiceSlot<GCHelper> s([] { return std::make_shared<GCHelper>(); });
    return s;
}
}  // namespace

void GCHelper::authenticate(std::function<void(const GameCenterAuthResult&)> completion) {
    if (completion) completion(GameCenterAuthResult::success(false));
}

std::shared_ptr<GCHelper> GCHelper::shared() { return slot().get(); }

std::shared_ptr<GCHelper> GCHelper::install(std::shared_ptr<GCHelper> helper) {
    return slot().install(std::move(helper));
}
