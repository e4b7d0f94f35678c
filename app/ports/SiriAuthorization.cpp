#include "ports/SiriAuthorization.h"

#include "ports/ServiceSlot.h"

namespace {

class NoSiri final : public SiriAuthorization {
public:
    void requestSiriAuthorization() override {}
};

ServiceSlot<SiriAuthorization>& slot() {
    static ServiceSlot<SiriAuthorization> instance([] { return std::make_shared<NoSiri>(); });
    return instance;
}

}  // namespace

std::shared_ptr<SiriAuthorization> SiriAuthorization::shared() { return slot().get(); }

std::shared_ptr<SiriAuthorization> SiriAuthorization::install(std::shared_ptr<SiriAuthorization> handler) {
    return slot().install(std::move(handler));
}
