#include "GCHelper.h"

#include "ServiceSlot.h"

namespace {
ServiceSlot<GCHelper>& gcHelperSlot() {
    static ServiceSlot<GCHelper> s([] { return std::make_shared<GCHelper>(); });
    return s;
}
}  // namespace

void GCHelper::authenticate(std::function<void(const GameCenterAuthResult&)> completion) {
    if (completion) completion(GameCenterAuthResult::success(false));
}

std::shared_ptr<GCHelper> GCHelper::shared() { return gcHelperSlot().get(); }

std::shared_ptr<GCHelper> GCHelper::install(std::shared_ptr<GCHelper> helper) {
    return gcHelperSlot().install(std::move(helper));
}
