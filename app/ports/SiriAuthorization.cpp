/*
 * Keeps the process-wide voice-assistant authorization handler in a slot. Until one is installed,
 * or after nullptr is installed, requests go to a handler that does nothing.
 */
#include "ports/SiriAuthorization.h"

#include "ports/ServiceSlot.h"

namespace {

class NoSiri final : public SiriAuthorization {
public:
    void requestSiriAuthorization() override {}
};

ServiceSlot<SiriAuthorization>& siriAuthorizationSlot() {
    static ServiceSlot<SiriAuthorization> instance([] { return std::make_shared<NoSiri>(); });
    return instance;
}

}  // namespace

std::shared_ptr<SiriAuthorization> SiriAuthorization::shared() { return siriAuthorizationSlot().get(); }

// Returns the handler it replaces; this is nullptr when the slot had never been read or filled.
std::shared_ptr<SiriAuthorization> SiriAuthorization::install(std::shared_ptr<SiriAuthorization> handler) {
    return siriAuthorizationSlot().install(std::move(handler));
}
